/*
 * Reads the campaign's command line into an Options and prints its help. parseOptions fills in the
 * defaults that depend on the machine or the build, then the shared parser walks the arguments and
 * calls the setter of the matching row in kOptions. Setters check numbers, limits and models as
 * they store them, so bad input ends the parse with an exception.
 */
#include "Options.h"

#include "tool/BootCache.h"
#include "tool/CommandLine.h"
#include "tool/Run.h"
#include "tool/Summary.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace sim::campaign {

namespace {

using tool::InputError;
using tool::wholeNumber;
using Values = std::vector<std::string>;

// Each row holds the option's name, how many values it takes and the setter that stores them. A
// setter reads v[0] only where the count is 1; the flags have 0 and ignore their values. A new
// option needs a row here and a line in usage().
const tool::CommandOption<Options> kOptions[] = {
    {"--runs", 1, [](Options& o, const Values& v) { o.runs = int(wholeNumber("--runs", v[0], 1, 10000000)); }},
    {"--seed", 1, [](Options& o, const Values& v) { o.seed = tool::parseSeed(v[0], "--seed"); }},
    {"--jobs", 1, [](Options& o, const Values& v) { o.jobs = int(wholeNumber("--jobs", v[0], 1, 4096)); }},
    {"--out", 1, [](Options& o, const Values& v) { o.outDir = v[0]; }},
    {"--image", 1, [](Options& o, const Values& v) { o.image = v[0]; }},
    {"--cache", 1, [](Options& o, const Values& v) { o.cacheDir = v[0]; }},
    {"--limit", 1,
     [](Options& o, const Values& v) {
         // Rewritten as a line of scenario text, because render() puts these lines unchanged at
         // the top of each scenario. They are appended, so repeating the option adds limits.
         auto [name, value] = tool::limitAssignment(v[0]);
         o.limitLines.push_back("limit " + name + " " + value);
     }},
    {"--motor", 1,
     [](Options& o, const Values& v) {
         // The result is dropped and the text kept as typed; it is stored only when this call
         // returns without throwing.
         tool::motorModel(v[0]);
         o.motor = v[0];
     }},
    {"--minimise", 1, [](Options& o, const Values& v) { o.minimiseRuns = int(wholeNumber("--minimise", v[0], 0, 100000)); }},
    {"--force", 0, [](Options& o, const Values&) { o.force = true; }},
    {"--junit", 1, [](Options& o, const Values& v) { o.junit = v[0]; }},
    {"--coverage", 0, [](Options& o, const Values&) { o.coverage = true; }},
    {"--help", 0, [](Options& o, const Values&) { o.help = true; }},
};

}  // namespace

Options parseOptions(int argc, char** argv, const std::string& defaultImage)
{
    Options o;
    // These three defaults are set before the parse, so that an option given on the command line
    // overrides them.
    o.image = defaultImage;
    o.cacheDir = tool::defaultCacheDir();
    // hardware_concurrency() may return 0 when the number of cores is unknown, and at least one
    // job is needed to get anywhere.
    o.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    try {
        // The last argument is called for a word that is not an option; the campaign takes none,
        // so it refuses the word by name.
        tool::parseCommandLine(argc, argv, kOptions, o, "rotorsim campaign", [](const std::string& word) {
            throw InputError{"'" + word + "': the campaign takes options only (see rotorsim campaign --help)"};
        });
    } catch (const tool::ScenarioError& e) {
        // Passed on as an InputError with the same message, the type that callers of parseOptions
        // are told to expect.
        throw InputError{e.what()};
    }
    return o;
}

// The values shown as defaults are whatever d holds, so an Options already changed by the command
// line would show those changes.
void usage(const Options& d)
{
    // The whole text is one format string: the arguments at its end must follow the order of the
    // conversions, and a literal percent sign would have to be doubled. The seed is cast because
    // %llu needs unsigned long long, which uint64_t need not be.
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
        "  --force               write into --out even when it is a folder of files that\n"
        "                        rotorsim did not make (it removes runs/, failures/ and\n"
        "                        minimise/ there)\n"
        "  --image FILE          firmware image (default: this build's)\n"
        "  --cache DIR           folder of boot checkpoints (default: %s)\n"
        "  --limit NAME=VALUE    a limit for every run, as rotorsim takes it\n"
        "                        (stack=800, report-gap=1.1s); repeatable\n"
        "  --motor MODEL         the motor model of every run, as rotorsim takes it\n"
        "                        (event, the default, or reference)\n"
        "  --minimise N          runs at most to minimise each failure (default %d)\n"
        "  --junit FILE          also a JUnit XML report for CI: a test case per run, a\n"
        "                        failed one with what it broke, its seed and run number\n"
        "                        and the minimised scenario\n"
        "  --coverage            the firmware's lines that the runs ran, merged into one\n"
        "                        lcov tracefile: coverage.info (docs/coverage.md)\n"
        "  --help                this text\n"
        "\n"
        "Exit status: 0 every run passed, 1 a run failed, 2 bad input, 130 after\n"
        "SIGINT or SIGTERM (no more runs start; the table holds those that ended).\n",
        d.runs, (unsigned long long)d.seed, d.jobs, d.outDir.c_str(), d.cacheDir.c_str(), d.minimiseRuns);
}

}  // namespace sim::campaign
