#include "sweep/SweepOptions.h"

#include "sweep/Results.h"
#include "tool/BootCache.h"
#include "tool/Summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace sim::sweep {

namespace {

long whole(const std::string& option, const std::string& text, long low, long high)
{
    size_t used = 0;
    long v = low - 1;
    try {
        v = std::stol(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || v < low || v > high)
        throw SweepError{option + ": bad number '" + text + "' (expected " + std::to_string(low) + " to " +
                         std::to_string(high) + ")"};
    return v;
}

uint64_t seed(const std::string& text)
{
    size_t used = 0;
    uint64_t v = 0;
    try {
        v = std::stoull(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || text.empty() || text[0] == '-')
        throw SweepError{"--seed: bad seed '" + text + "' (expected 0 to 2^64 - 1)"};
    return v;
}

void limit(SweepOptions& o, const std::string& text)
{
    size_t eq = text.find('=');
    tool::Limits limits;
    std::string why = eq == std::string::npos ? "expected NAME=VALUE, not '" + text + "'"
                                              : tool::setLimit(limits, text.substr(0, eq), text.substr(eq + 1));
    if (!why.empty())
        throw SweepError{"--limit: " + why};
    o.limits.push_back(text);
}

struct Option {
    const char* name;
    bool value;
    void (*apply)(SweepOptions& o, const std::string& v);
};

const Option kOptions[] = {
    {"--grid", true, [](SweepOptions& o, const std::string& v) { o.space.grid.push_back(parseGrid(v)); }},
    {"--random", true, [](SweepOptions& o, const std::string& v) { o.space.random.push_back(parseRandom(v)); }},
    {"--points", true,
     [](SweepOptions& o, const std::string& v) { o.space.samples = size_t(whole("--points", v, 1, kMostPoints)); }},
    {"--seed", true, [](SweepOptions& o, const std::string& v) { o.space.seed = seed(v); }},
    {"--figure", true,
     [](SweepOptions& o, const std::string& v) {
         if (!figureColumn(v))
             throw SweepError{"--figure: unknown figure '" + v +
                              "' (settling, overshoot, error, handover, overrun, stall, report-gap, stack)"};
         o.figure = v;
     }},
    {"--out", true, [](SweepOptions& o, const std::string& v) { o.out = v; }},
    {"--image", true, [](SweepOptions& o, const std::string& v) { o.image = v; }},
    {"--cache", true, [](SweepOptions& o, const std::string& v) { o.cacheDir = v; }},
    {"--limit", true, limit},
    {"--jobs", true, [](SweepOptions& o, const std::string& v) { o.jobs = int(whole("--jobs", v, 1, 4096)); }},
    {"--sshloginfile", true,
     [](SweepOptions& o, const std::string& v) {
         if (!std::filesystem::is_regular_file(v))
             throw SweepError{"--sshloginfile: " + v + ": no such file"};
         o.sshLoginFile = v;
     }},
    {"--quiet", false, [](SweepOptions& o, const std::string&) { o.quiet = true; }},
    {"--help", false, [](SweepOptions& o, const std::string&) { o.help = true; }},
};

void check(const SweepOptions& o)
{
    if (o.scenario.empty())
        throw SweepError{"a scenario to sweep is needed (see rotorsim sweep --help)"};
    if (o.space.grid.empty() && o.space.random.empty())
        throw SweepError{"nothing to sweep: give --grid or --random"};
    if (!o.space.random.empty() && o.space.samples == 0)
        throw SweepError{"--random needs --points N"};
    if (o.space.random.empty() && o.space.samples)
        throw SweepError{"--points without --random"};
}

}  // namespace

SweepOptions parseOptions(int argc, char** argv)
{
    SweepOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-", 0) != 0) {
            if (!o.scenario.empty())
                throw SweepError{"one scenario at a time: '" + a + "' after '" + o.scenario + "'"};
            o.scenario = a;
            continue;
        }
        size_t eq = a.find('=');
        std::string name = a.substr(0, eq);
        auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [&](const Option& x) { return name == x.name; });
        if (option == std::end(kOptions))
            throw SweepError{"unknown option '" + name + "' (see rotorsim sweep --help)"};
        if (!option->value && eq != std::string::npos)
            throw SweepError{name + " takes no value"};
        std::string value = eq != std::string::npos ? a.substr(eq + 1) : "";
        if (option->value && eq == std::string::npos) {
            if (++i >= argc)
                throw SweepError{name + " needs a value"};
            value = argv[i];
        }
        option->apply(o, value);
        if (o.help)
            return o;
    }
    check(o);
    if (o.out.empty())
        o.out = "runs/sweep-" + std::filesystem::path(o.scenario).stem().string();
    return o;
}

void usage()
{
    std::printf(
        "usage: rotorsim sweep [OPTION]... SCENARIO\n"
        "\n"
        "Runs SCENARIO once for each point of a grid or a random sample of parameters,\n"
        "all from one boot checkpoint, with GNU parallel: on every core of this machine,\n"
        "or across machines through ssh logins. Writes into OUT: sweep.csv and sweep.txt\n"
        "(one row per point: its parameters, the run's figures, each verdict and its exit\n"
        "status), sweep.png (a figure against the parameters) and points/ID/ (each\n"
        "point's scenario, point.scn, and its run's folder, run/).\n"
        "\n"
        "A parameter NAME is one of:\n"
        "  a placeholder ${NAME} in the scenario's text: each point's copy of the\n"
        "      scenario has the value in its place (a load, a time, a set-point...):\n"
        "      40s load ${load} mNm      ${t_fault} fault hall-a on\n"
        "  a global or a field of the image (any name `set` takes: Motor.Kp, Motor.sp):\n"
        "      written at each run's start (--set NAME=VALUE), and the scenario's own\n"
        "      `set NAME ...` lines take the point's value too\n"
        "\n"
        "options (--opt=value works as --opt value):\n"
        "  --grid NAME=LO:HI:STEP   the values LO, LO+STEP, ... up to HI; repeatable: the\n"
        "                           grid is every combination (1:6:1, 0.5:2:0.25)\n"
        "  --grid NAME=V1,V2,...    these values as written (2,5,10; CW,CCW)\n"
        "  --random NAME=LO:HI      a random value from LO to HI for each sample: whole\n"
        "                           numbers (ends included) when LO and HI are, else\n"
        "                           with three more decimals than written; repeatable\n"
        "  --points N               the random sample's size (each grid point takes all)\n"
        "  --seed S                 the sample's seed (default 1): the same points again\n"
        "  --figure NAME            the plot's figure: settling (default), overshoot,\n"
        "                           error, handover, overrun, stall, report-gap, stack\n"
        "  --out DIR                the sweep's folder (default runs/sweep-NAME, NAME the\n"
        "                           scenario's file name without extension)\n"
        "  --image FILE             firmware image (default: this build's\n"
        "                           %s)\n"
        "  --cache DIR              folder of boot checkpoints (default: %s)\n"
        "  --limit NAME=VALUE       a limit for every run (as rotorsim --limit); repeatable\n"
        "  --jobs J                 runs at once on each machine (default: one a core)\n"
        "  --sshloginfile FILE      run across the machines of GNU parallel's sshlogin\n"
        "                           file (one login a line: [N/]host, user@host, or\n"
        "                           'ssh -p PORT -i KEY user@host'; ':' this machine);\n"
        "                           rotorsim, the image and the boot checkpoint go once\n"
        "                           to each, each point's scenario with its job, and each\n"
        "                           run's folder comes back\n"
        "  --quiet                  no table on standard output\n"
        "  --help                   this text\n"
        "\n"
        "examples:\n"
        "  rotorsim sweep scenarios/tuning.scn --grid Motor.Kp=1:6:1 --grid Motor.Ki=1:6:1\n"
        "  rotorsim sweep my.scn --grid load=0,0.5,1,1.5 --figure error\n"
        "  rotorsim sweep my.scn --random Motor.Ki=1:10 --points 20 --seed 7\n"
        "  rotorsim sweep scenarios/tuning.scn --grid Motor.Kp=1,2,5 --sshloginfile machines\n"
        "\n"
        "Exit status: 0 every point was run (a point that breaks a limit or fails an\n"
        "expectation is a result: its row says so); 1 a point could not be run (its\n"
        "row says why: its run's bad input, a signal, a machine that failed); 2 bad\n"
        "input to the sweep, before anything runs.\n",
        ROTORFW_ELF, tool::defaultCacheDir().c_str());
}

}  // namespace sim::sweep
