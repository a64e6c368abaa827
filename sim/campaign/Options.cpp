#include "Options.h"

#include "core/Number.h"
#include "tool/BootCache.h"
#include "tool/Run.h"
#include "tool/Summary.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

namespace sim::campaign {

namespace {

using tool::InputError;

int whole(const std::string& option, const std::string& text, int low, int high)
{
    std::optional<double> v = sim::parseNumber(text);
    if (!v || *v != double(int64_t(*v)) || *v < low || *v > high)
        throw InputError{option + ": bad number '" + text + "' (expected a whole number " + std::to_string(low) +
                         " to " + std::to_string(high) + ")"};
    return int(*v);
}

std::string limitLine(const std::string& text)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw InputError{"--limit: expected NAME=VALUE, not '" + text + "'"};
    std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    tool::Limits check;
    if (std::string why = tool::setLimit(check, name, value); !why.empty())
        throw InputError{"--limit: " + why};
    return "limit " + name + " " + value;
}

struct Option {
    const char* name;
    bool takesValue;
    std::function<void(Options&, const std::string&)> apply;
};

const Option kOptions[] = {
    {"--runs", true, [](Options& o, const std::string& v) { o.runs = whole("--runs", v, 1, 10000000); }},
    {"--seed", true, [](Options& o, const std::string& v) { o.seed = tool::parseSeed(v, "--seed"); }},
    {"--jobs", true, [](Options& o, const std::string& v) { o.jobs = whole("--jobs", v, 1, 4096); }},
    {"--out", true, [](Options& o, const std::string& v) { o.outDir = v; }},
    {"--image", true, [](Options& o, const std::string& v) { o.image = v; }},
    {"--cache", true, [](Options& o, const std::string& v) { o.cacheDir = v; }},
    {"--limit", true, [](Options& o, const std::string& v) { o.limitLines.push_back(limitLine(v)); }},
    {"--minimise", true, [](Options& o, const std::string& v) { o.minimiseRuns = whole("--minimise", v, 0, 100000); }},
    {"--help", false, [](Options& o, const std::string&) { o.help = true; }},
};

}  // namespace

Options parseOptions(int argc, char** argv, const std::string& defaultImage)
{
    Options o;
    o.image = defaultImage;
    o.cacheDir = tool::defaultCacheDir();
    o.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        std::string name = a.substr(0, eq);
        auto option = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const Option& x) { return name == x.name; });
        if (option == std::end(kOptions))
            throw InputError{"unknown option '" + a + "' (see rotorsim campaign --help)"};
        std::string value;
        if (eq != std::string::npos) {
            if (!option->takesValue)
                throw InputError{name + " takes no value"};
            value = a.substr(eq + 1);
        } else if (option->takesValue) {
            if (++i >= argc)
                throw InputError{name + " needs a value"};
            value = argv[i];
        }
        try {
            option->apply(o, value);
        } catch (const tool::ScenarioError& e) {
            throw InputError{e.what()};
        }
    }
    return o;
}

void usage(const Options& d)
{
    std::printf(
        "usage: rotorsim campaign [OPTION]...\n"
        "\n"
        "Runs seeded random scenarios from the boot checkpoint, in parallel: key taps\n"
        "(start, stop, set-point to its limits, reversals, storms with bounce, very\n"
        "short taps), load steps up to a stall, stall and free, temperatures, every\n"
        "fault on and off; then a recovery phase with expectations. Each run is judged\n"
        "against the board's invariants; each failure is minimised into a scenario\n"
        "that plain rotorsim reproduces. The same seed gives the same runs.\n"
        "\n"
        "options (--opt=value works as --opt value):\n"
        "  --runs N              random runs (default %d)\n"
        "  --seed S              the campaign's seed, 0 to 2^64 - 1 (default %llu)\n"
        "  --jobs J              runs at once (default: every core, %d here)\n"
        "  --out DIR             results: campaign.txt, campaign.csv, runs/, failures/\n"
        "                        (default %s)\n"
        "  --image FILE          firmware image (default: this build's)\n"
        "  --cache DIR           folder of boot checkpoints (default: %s)\n"
        "  --limit NAME=VALUE    a limit for every run, as rotorsim takes it\n"
        "                        (stack=800, report-gap=1.1s); repeatable\n"
        "  --minimise N          runs at most to minimise each failure (default %d)\n"
        "  --help                this text\n"
        "\n"
        "Exit status: 0 every run passed, 1 a run failed, 2 bad input.\n",
        d.runs, (unsigned long long)d.seed, d.jobs, d.outDir.c_str(), d.cacheDir.c_str(), d.minimiseRuns);
}

}  // namespace sim::campaign
