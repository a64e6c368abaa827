/*
 * Turns the words of the sweep's command line into a SweepOptions and prints the help text.
 * parseOptions hands the table of options to the shared parser, whose handlers check one value at
 * a time and store it in the same object. Rules that span several options wait for check, which
 * runs once the last word has been read, and the default output folder is filled in after that. A
 * ScenarioError from the shared helpers leaves as a SweepError, the type that the checks here
 * throw too.
 */
#include "sweep/SweepOptions.h"

#include "sweep/Results.h"
#include "tool/BootCache.h"
#include "tool/CommandLine.h"
#include "tool/Summary.h"
#include "platform/Nearest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace sim::sweep {

namespace {

using Values = std::vector<std::string>;

// The number is how many values the option takes, and it must match what the handler reads, since
// v[0] is used without a look at v's size. Handlers that append (--grid, --random, --limit) gather
// repeated options; those that assign would keep the last value.
const tool::CommandOption<SweepOptions> kOptions[] = {
    {"--grid", 1, [](SweepOptions& o, const Values& v) { o.space.grid.push_back(parseGrid(v[0])); }},
    {"--random", 1, [](SweepOptions& o, const Values& v) { o.space.random.push_back(parseRandom(v[0])); }},
    {"--points", 1,
     [](SweepOptions& o, const Values& v) { o.space.samples = size_t(tool::wholeNumber("--points", v[0], 1, kMostPoints)); }},
    {"--seed", 1, [](SweepOptions& o, const Values& v) { o.space.seed = tool::parseSeed(v[0], "--seed"); }},
    {"--figure", 1,
     [](SweepOptions& o, const Values& v) {
         // The lookup serves only as a yes or no here: the name is stored, not the column.
         if (!figureColumn(v[0])) {
             std::vector<std::string> names;
             // The candidates for didYouMean come from the table of columns, so they follow it by
             // themselves. The list in the message below and the one in usage are written out by
             // hand and have to be changed along with the table.
             for (const FigureColumn& c : kFigureColumns)
                 names.push_back(c.name);
             throw SweepError{"--figure: unknown figure '" + v[0] + "'" + didYouMean(v[0], names) +
                              " (settling, overshoot, error, handover, overrun, stall, report-gap, stack)"};
         }
         o.figure = v[0];
     }},
    {"--out", 1, [](SweepOptions& o, const Values& v) { o.out = v[0]; }},
    {"--image", 1, [](SweepOptions& o, const Values& v) { o.image = v[0]; }},
    {"--cache", 1, [](SweepOptions& o, const Values& v) { o.cacheDir = v[0]; }},
    {"--limit", 1,
     [](SweepOptions& o, const Values& v) {
         // Called for its check alone: the result is dropped and the text is kept as typed. If it
         // throws, nothing has been added to the limits.
         tool::limitAssignment(v[0]);
         o.limits.push_back(v[0]);
     }},
    {"--motor", 1,
     [](SweepOptions& o, const Values& v) {
         // As with --limit, the model is tried out here and its name kept as text.
         tool::motorModel(v[0]);
         o.motor = v[0];
     }},
    {"--jobs", 1, [](SweepOptions& o, const Values& v) { o.jobs = int(tool::wholeNumber("--jobs", v[0], 1, 4096)); }},
    {"--sshloginfile", 1,
     [](SweepOptions& o, const Values& v) {
         // Links are followed, so a link to a regular file passes, while a folder or a pipe gets
         // the same message as a missing path.
         if (!std::filesystem::is_regular_file(v[0]))
             throw SweepError{"--sshloginfile: " + v[0] + ": no such file"};
         o.sshLoginFile = v[0];
     }},
    {"--force", 0, [](SweepOptions& o, const Values&) { o.force = true; }},
    {"--coverage", 0, [](SweepOptions& o, const Values&) { o.coverage = true; }},
    {"--quiet", 0, [](SweepOptions& o, const Values&) { o.quiet = true; }},
    {"--junit", 1, [](SweepOptions& o, const Values& v) { o.junit = v[0]; }},
    {"--help", 0, [](SweepOptions& o, const Values&) { o.help = true; }},
};

// These rules cannot sit in the handlers: options come in any order, so a --points read before its
// --random would look wrong too early.
void check(const SweepOptions& o)
{
    if (o.scenario.empty())
        throw SweepError{"a scenario to sweep is needed (see rotorsim sweep --help)"};
    // Either kind is enough, and both may be given: with --grid a=1,2 --random b=0:1 --points 5,
    // each of the two grid points takes all five samples, which makes ten points.
    if (o.space.grid.empty() && o.space.random.empty())
        throw SweepError{"nothing to sweep: give --grid or --random"};
    // Zero samples means that --points was not given, because the option itself accepts nothing
    // below 1.
    if (!o.space.random.empty() && o.space.samples == 0)
        throw SweepError{"--random needs --points N"};
    // The count would have no random parameter to draw for, so it is refused rather than ignored.
    if (o.space.random.empty() && o.space.samples)
        throw SweepError{"--points without --random"};
}

}  // namespace

// With --help the options come back unchecked and `out` may still be empty, so a caller has to
// look at `help` before it uses the rest.
SweepOptions parseOptions(int argc, char** argv)
{
    SweepOptions o;
    try {
        // The lambda gets the words that are not options. The first becomes the scenario; a second
        // one is refused with both names in the message, so that neither is dropped unnoticed.
        tool::parseCommandLine(argc, argv, kOptions, o, "rotorsim sweep", [&o](const std::string& word) {
            if (!o.scenario.empty())
                throw SweepError{"one scenario at a time: '" + word + "' after '" + o.scenario + "'"};
            o.scenario = word;
        });
    } catch (const tool::ScenarioError& e) {
        // Keeps the message and changes only the type, since callers are promised a SweepError.
        throw SweepError{e.what()};
    }
    // Has to come before check: a plain `rotorsim sweep --help` names no scenario and no
    // parameter, and would be refused.
    if (o.help)
        return o;
    check(o);
    // stem drops the folders and the last extension: scenarios/tuning.scn gives runs/sweep-tuning.
    // Scenarios of the same file name in different folders therefore share this default.
    if (o.out.empty())
        o.out = "runs/sweep-" + std::filesystem::path(o.scenario).stem().string();
    return o;
}

void usage()
{
    // The whole text is a printf format. Its two %s take the default image and the default cache
    // folder, in that order, and a literal percent sign added to the text must be written twice.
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
        "  --force                  write into --out even when it is a folder of files\n"
        "                           that rotorsim did not make (it removes points/,\n"
        "                           joblog.txt and parallel.log there)\n"
        "  --image FILE             firmware image (default: this build's\n"
        "                           %s)\n"
        "  --cache DIR              folder of boot checkpoints (default: %s)\n"
        "  --limit NAME=VALUE       a limit for every run (as rotorsim --limit); repeatable\n"
        "  --motor MODEL            the motor model of every run (as rotorsim --motor)\n"
        "  --coverage               the firmware's lines that the points' runs ran, merged\n"
        "                           into one lcov tracefile: coverage.info\n"
        "  --jobs J                 runs at once on each machine (default: one a core)\n"
        "  --sshloginfile FILE      run across the machines of GNU parallel's sshlogin\n"
        "                           file (one login a line: [N/]host, user@host, or\n"
        "                           'ssh -p PORT -i KEY user@host'; ':' this machine);\n"
        "                           rotorsim, the image and the boot checkpoint go once\n"
        "                           to each, each point's scenario with its job, and each\n"
        "                           run's folder comes back\n"
        "  --quiet                  no table on standard output\n"
        "  --junit FILE             also a JUnit XML report for CI: a test case per\n"
        "                           point, a failed one with its broken limits and\n"
        "                           failed expectations (the exit status stays as below)\n"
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
        "input to the sweep, before anything runs; 130 after SIGINT or SIGTERM (no\n"
        "more points start; the table holds those that ended).\n",
        tool::defaultImage().c_str(), tool::defaultCacheDir().c_str());
}

}  // namespace sim::sweep
