/*
 * Turns the arguments of a plain run into a RunCommand and prints the help text. The handlers of
 * one option table fill a Parsed; --at and --limit texts are kept as strings and read after the
 * command line is through. parseRunCommand then settles the folder, reads the scenario, lays the
 * command line's limits and actions over the scenario's, and hands the result over. Bad input
 * leaves as an exception. The folder and the JUnit path reach the RunCommand before those later
 * steps, so a caller that catches a refusal there can still use them.
 */
#include "RunCommandLine.h"

#include "BootCache.h"
#include "CommandLine.h"
#include "DefaultImage.h"
#include "TextFiles.h"
#include "platform/Number.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <vector>

namespace sim::tool {

namespace {

// Both bounds belong to the range, so --rate takes 1 and 10000 themselves. The test asks whether
// the value is inside and negates that: every comparison with a NaN is false, so a NaN is refused,
// where a test for "below low or above high" would let it through. The message prints the bounds
// with %g, for --pace "0.001 to 1000".
double number(const std::string& option, const std::string& text, double low, double high)
{
    std::optional<double> parsed = sim::parseNumber(text);
    double v = parsed.value_or(0);
    if (!parsed || !(v >= low && v <= high)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw InputError{option + ": bad number '" + text + "' (expected " + range + ")"};
    }
    return v;
}

// The lower bound must stay above zero, because pace() uses 0 to mean "max".
constexpr double kSlowestPace = 0.001, kFastestPace = 1000;   // simulated seconds a second

// "max" is taken before any number is read and gives 0, a value that number() refuses here. A 0
// from this function therefore means flat out, and a typed "0" is an error.
double pace(const std::string& text)
{
    return text == "max" ? 0 : number("--pace", text, kSlowestPace, kFastestPace);
}

// Takes 0 to 65535. std::stoi throws on a text without a number or beyond an int; the exception is
// swallowed and the starting values below make the one test afterwards refuse the text.
int port(const std::string& option, const std::string& text)
{
    size_t used = 0;
    // Must start out of range: for an empty text stoi throws with `used` still 0, which equals the
    // text's size, so the negative value is what refuses it.
    int v = -1;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    // stoi stops at the first character that is not a digit and reports how far it got. "3333x"
    // gives 3333 with `used` 4 against a size of 5, and is refused instead of being read as 3333.
    if (used != text.size() || v < 0 || v > 65535)
        throw InputError{option + ": bad port '" + text + "'"};
    return v;
}

// "20s..21s": either end may be left out (the run's start, its end).
void traceWindow(RunOptions& o, const std::string& text)
{
    // For "20s..21s" the dots are found at 3, so FROM is characters 0 to 2 and TO starts at 5. An
    // empty side leaves its field as it was, which is how "20s.." comes to have no end and ".."
    // sets neither.
    size_t dots = text.find("..");
    if (dots == std::string::npos)
        throw InputError{"--trace-window: '" + text + "' is not FROM..TO (20s..21s)"};
    std::string from = text.substr(0, dots), to = text.substr(dots + 2);
    if (!from.empty())
        o.traceFrom = parseTime(from, "--trace-window");
    if (!to.empty())
        o.traceTo = parseTime(to, "--trace-window");
    // An end given without a start is compared with 0, the run's reset, so "..0" is refused. Equal
    // ends are refused too, since that window would be empty. A window without an end has nothing
    // to compare.
    if (o.traceTo && *o.traceTo <= o.traceFrom.value_or(0))
        throw InputError{"--trace-window: '" + text + "' ends before it begins"};
}

// Staging area for the option handlers. Nothing here reaches the caller's RunCommand until
// parseRunCommand copies or moves it there, so a command line refused half way leaves the caller's
// options untouched.
struct Parsed {
    RunOptions o;
    std::string scenarioPath;
    std::vector<std::string> atTexts;   // read once the run's folder is known
    std::vector<Action> extra;
    std::vector<std::string> limits;
    bool quiet = false;
    Interactive interactive;
};

// Each entry is the option, the number of values it takes and the handler that stores them; a
// handler may index `v` only below that number, as --save-at does with v[0] and v[1]. Handlers
// that assign keep the last value when an option is repeated, while those that push back (--at,
// --set, --limit, --save-at) collect them in order. A handler sees one option at a time, so checks
// between options belong in parseRunCommand. The lower bound of 1 on --trace-limit also keeps its
// cast to size_t from wrapping.
const CommandOption<Parsed> kOptions[] = {
    {"--image", 1, [](Parsed& p, const auto& v) { p.o.image = v[0]; }},
    {"--out", 1, [](Parsed& p, const auto& v) { p.o.outDir = v[0]; }},
    {"--force", 0, [](Parsed& p, const auto&) { p.o.force = true; }},
    {"--at", 1, [](Parsed& p, const auto& v) { p.atTexts.push_back(v[0]); }},
    {"--set", 1,
     [](Parsed& p, const auto& v) {
         auto [name, value] = assignment("--set", v[0]);
         // Rebuilt as a scenario line at time 0, so that the scenario parser reads it: --set
         // Motor.Kp=3 becomes "0 set Motor.Kp 3". The result goes into `sets`, apart from the
         // scenario's timed actions, and is not sorted in with them.
         Action a = parseAction("0 set " + name + " " + value, "--set");
         // Replaces whatever origin the parser recorded for the made-up line with the option as
         // the user typed it.
         a.where = "--set " + v[0];
         p.o.sets.push_back(a);
     }},
    {"--limit", 1, [](Parsed& p, const auto& v) { p.limits.push_back(v[0]); }},
    {"--until", 1, [](Parsed& p, const auto& v) { p.o.until = parseTime(v[0], "--until"); }},
    {"--rate", 1, [](Parsed& p, const auto& v) { p.o.rate = number("--rate", v[0], 1, 10000); }},
    {"--vcd-from", 1, [](Parsed& p, const auto& v) { p.o.vcdFrom = parseTime(v[0], "--vcd-from"); }},
    {"--vcd-to", 1, [](Parsed& p, const auto& v) { p.o.vcdTo = parseTime(v[0], "--vcd-to"); }},
    {"--trace", 1, [](Parsed& p, const auto& v) { p.o.traceFile = v[0]; }},
    {"--trace-window", 1, [](Parsed& p, const auto& v) { traceWindow(p.o, v[0]); }},
    {"--trace-limit", 1,
     [](Parsed& p, const auto& v) { p.o.traceLimit = size_t(wholeNumber("--trace-limit", v[0], 1, 1'000'000'000)); }},
    {"--save-at", 2, [](Parsed& p, const auto& v) { p.o.saveAt.push_back({parseTime(v[0], "--save-at"), v[1]}); }},
    {"--start-from", 1, [](Parsed& p, const auto& v) { p.o.startFrom = v[0]; }},
    {"--from-boot", 0, [](Parsed& p, const auto&) { p.o.fromBoot = true; }},
    {"--from-reset", 0, [](Parsed& p, const auto&) { p.o.fromReset = true; }},
    {"--cache", 1, [](Parsed& p, const auto& v) { p.o.cacheDir = v[0]; }},
    {"--motor", 1, [](Parsed& p, const auto& v) { p.o.motor = motorModel(v[0]); }},
    {"--seed", 1, [](Parsed& p, const auto& v) { p.o.seed = parseSeed(v[0], "--seed"); }},
    {"--quiet", 0, [](Parsed& p, const auto&) { p.quiet = true; }},
    {"--brief", 0, [](Parsed& p, const auto&) { p.o.brief = true; }},
    {"--junit", 1, [](Parsed& p, const auto& v) { p.o.junit = v[0]; }},
    {"--profile", 0, [](Parsed& p, const auto&) { p.o.profile = true; }},
    {"--coverage", 0, [](Parsed& p, const auto&) { p.o.coverage = true; }},
    {"--gdb", 1, [](Parsed& p, const auto& v) { p.interactive.gdbPort = port("--gdb", v[0]); }},
    {"--live", 0, [](Parsed& p, const auto&) { p.interactive.live = true; }},
    {"--pace", 1, [](Parsed& p, const auto& v) { p.interactive.pace = pace(v[0]); }},
    {"--serial", 1,
     [](Parsed& p, const auto& v) {
         if (v[0] != "pty")
             throw InputError{"--serial: only 'pty' is known"};
         p.interactive.serialPty = true;
     }},
};

// Needs a scenario path. Besides the parsed actions and limits it sets the run's name to the file
// name without folder and extension, "demo" for scenarios/demo.scn, in place of the "quick" set
// beforehand.
void readScenario(Parsed& p)
{
    const std::string& path = p.scenarioPath;
    std::istringstream in(readScenarioFile(path));
    p.o.scenario = parseScenario(in, path);
    p.o.scenarioFile = path;
    p.o.name = std::filesystem::path(path).stem().string();
}


}  // namespace

void parseRunCommand(int argc, char** argv, RunCommand& command)
{
    std::string& folder = command.folder;
    Parsed p;
    // The defaults go in before the command line is read, so that --image can replace this one.
    p.o.image = defaultImage();
    p.o.name = "quick";
    // The callback receives the words that are not options. The first becomes the scenario's path,
    // and a second one is refused with both named.
    parseCommandLine(argc, argv, kOptions, p, "rotorsim", [&p](const std::string& word) {
        if (!p.scenarioPath.empty())
            throw InputError{"one scenario at a time: '" + word + "' after '" + p.scenarioPath + "'"};
        p.scenarioPath = word;
    });
    // From here on a refusal finds the JUnit path and the folder already in `command`. Moving
    // these assignments below the parsing of actions, scenario or limits would leave both empty
    // when one of those throws.
    command.junit = p.o.junit;
    // An --out wins; without it the scenario's stem names the folder, so scenarios/demo.scn runs
    // in runs/demo. An empty --out counts as none given.
    folder = !p.o.outDir.empty()          ? p.o.outDir
             : p.scenarioPath.empty()     ? "runs/quick"
                                          : "runs/" + std::filesystem::path(p.scenarioPath).stem().string();
    for (const std::string& text : p.atTexts)
        p.extra.push_back(parseAction(text, "--at"));
    if (!p.scenarioPath.empty())
        readScenario(p);
    // The scenario's limits are the base, the defaults of an empty scenario when none was named.
    // The --limit values are applied on top, so they win, and of two for the same name the later
    // is applied last. This has to follow readScenario, which replaces the whole scenario.
    p.o.limits = p.o.scenario.limits;
    for (const std::string& text : p.limits) {
        auto [name, value] = assignment("--limit", text);
        if (std::string why = setLimit(p.o.limits, name, value); !why.empty())
            throw InputError{"--limit: " + why};
    }
    // Tested once all options are in, so the order in which the two were typed does not matter.
    if (p.o.fromBoot && p.o.fromReset)
        throw InputError{"--from-boot and --from-reset exclude each other"};
    // The --at actions are appended behind the scenario's and the sort is stable, so at equal
    // times the scenario's action comes first and several --at actions keep their typed order.
    // With a scenario action at 20 s, an --at '20s ...' follows it directly. The planning code
    // depends on this time order: it takes the front action as the earliest.
    p.o.scenario.actions.insert(p.o.scenario.actions.end(), p.extra.begin(), p.extra.end());
    std::stable_sort(p.o.scenario.actions.begin(), p.o.scenario.actions.end(),
                     [](const Action& x, const Action& y) { return x.time < y.time; });
    p.o.outDir = folder;
    // Refused here, before a run is begun, when standard input is a pipe or a file.
    if (p.interactive.live && !isatty(STDIN_FILENO))
        throw InputError{"--live needs a terminal on standard input"};
    // Comes after the last check that can throw. `p.o` must not be read after the move; `quiet`
    // and `interactive` are separate members and are still intact.
    command.options = std::move(p.o);
    command.quiet = p.quiet;
    command.interactive = p.interactive;
}


// The literals join into one printf format, so a percent sign in the text has to be doubled
// ("12%%" prints 12%). Four values are filled in, in this order: the boot time, the default image,
// the trace limit and the cache folder; a new conversion in the text needs its argument at the
// matching place. Other defaults, such as the 100 samples of --rate, are plain words here and have
// to be changed by hand along with the code.
void runUsage()
{
    std::printf(
        "usage: rotorsim [OPTION]... [SCENARIO]\n"
        "       rotorsim campaign [OPTION]...   random scenarios against the board's\n"
        "                                       invariants (rotorsim campaign --help)\n"
        "       rotorsim sweep [OPTION]... SCENARIO   one scenario over a grid or a\n"
        "                                       random sample of parameters\n"
        "                                       (rotorsim sweep --help)\n"
        "\n"
        "Runs a firmware image on the virtual board from reset, does the SCENARIO's\n"
        "timed actions (one a line: see scenarios/demo.scn) and writes into the run's\n"
        "folder: serial.txt (also shown live here), display-*.png (each snapshot\n"
        "action, each start-up screen, the end), telemetry.csv and telemetry.png,\n"
        "waves.vcd (gates, Halls, keys, I2C, UART TX), summary.txt and summary.json.\n"
        "A scenario whose first action comes after the start-up (%.1f s) starts from\n"
        "a boot checkpoint, made once per image and kept in a cache folder.\n"
        "\n"
        "options (--opt=value works as --opt value):\n"
        "  --image FILE          firmware image (default: the one installed beside\n"
        "                        rotorsim, else this build's: %s)\n"
        "  --out DIR             the run's folder (default: runs/NAME, NAME the scenario's\n"
        "                        file name without extension, or 'quick' without one)\n"
        "  --force               write into --out even when it is a folder of files that\n"
        "                        rotorsim did not make (it removes display-*.png there)\n"
        "  --at 'TIME ACTION'    one more action in scenario syntax; repeatable\n"
        "  --set NAME=VALUE      write a global or a field (Motor.Kp, Motor.HALstate[0])\n"
        "                        at the run's start: from reset once the main loop runs;\n"
        "                        typed and range-checked from the image; repeatable; it\n"
        "                        wins over the scenario file's set lines of NAME, which\n"
        "                        are not written (the summary lists each setting and\n"
        "                        where it came from)\n"
        "  --limit NAME=VALUE    a limit of the summary: handover, overrun, overshoot,\n"
        "                        settling, error, stall, report-gap, stack,\n"
        "                        peak-current, over-current-time, fault-current-time,\n"
        "                        fault-overspeed, hall-stop, stall-stop (25s, 5ms, 12%%,\n"
        "                        800 bytes, 8A; off: not judged)\n"
        "  --until TIME          end of the run (default: the scenario's end action, else\n"
        "                        5 s after the last action, else 25 s)\n"
        "  --rate HZ             telemetry samples per simulated second (default 100)\n"
        "  --vcd-from TIME       start of the waveform window (default: the first action)\n"
        "  --vcd-to TIME         its end (default: 0.5 s after its start); the gates\n"
        "                        switch at 20 kHz, about 1 MB of VCD a second\n"
        "  --trace FILE          a timeline of the run in Trace Event JSON, for Perfetto\n"
        "                        or a browser's trace viewer: exceptions, tasks, gates,\n"
        "                        Halls, I2C frames, UART bytes, actions (docs/trace.md)\n"
        "  --trace-window A..B   its window (default: the whole run; 20s..21s, 20s..)\n"
        "  --trace-limit N       the most events it holds (default %zu); past them\n"
        "                        it is cut, and says so\n"
        "  --save-at TIME FILE   save a checkpoint of the whole board at TIME; repeatable\n"
        "  --start-from FILE     start from a checkpoint instead of reset; actions before\n"
        "                        its time are skipped\n"
        "  --from-boot           start from the cached boot checkpoint\n"
        "  --from-reset          run the start-up even when the scenario starts later\n"
        "  --cache DIR           folder of boot checkpoints (default: %s)\n"
        "  --motor MODEL         event (default: steps worked out ahead, between events)\n"
        "                        or reference (each 10 us step a clock event)\n"
        "  --seed N              seed of the keys' contact chatter from the run's start\n"
        "                        (default 1, or the checkpoint's; a scenario's seed\n"
        "                        action sets it again at its time)\n"
        "  --quiet               no serial text and no summary on standard output\n"
        "  --brief               write only serial.txt, telemetry.csv and the summaries\n"
        "                        (no pictures, plot or waveforms): for many runs\n"
        "  --junit FILE          also a JUnit XML report for CI: a test case per limit\n"
        "                        and per expectation, each failure with the summary's\n"
        "                        message (summary.json names the file)\n"
        "  --profile             the core's cycles by function, handler and call stack,\n"
        "                        exact: profile.txt and profile.folded (docs/profile.md)\n"
        "  --coverage            the firmware's source lines that ran, as an lcov\n"
        "                        tracefile: coverage.info (docs/coverage.md)\n"
        "  --gdb PORT            a GDB server on 127.0.0.1:PORT; the board waits before\n"
        "                        its first instruction for the debugger (gdb-multiarch:\n"
        "                        target remote :PORT); 'monitor help' lists the board's\n"
        "                        commands\n"
        "  --live                the board in this terminal at real time: the display,\n"
        "                        its state and the serial lines; keys: arrows, Enter or\n"
        "                        space (centre), l/L load, s snapshot, q quit; runs until\n"
        "                        q, --until or the scenario's end action\n"
        "  --pace N|max          N simulated seconds a second (default: 1 with --live,\n"
        "                        else max, flat out)\n"
        "  --serial pty          the serial host's end of the line on a pseudo-terminal,\n"
        "                        both ways at 115,200 baud (its path on standard error)\n"
        "  --help                this text\n"
        "  --version             the build: the tree it was built from\n"
        "\n"
        "TIME is seconds, or with the unit s or ms (20, 20s, 1500ms), counted from reset.\n"
        "\n"
        "examples:\n"
        "  rotorsim scenarios/demo.scn\n"
        "  rotorsim --until 30 --at '20s tap centre' --at '25s snapshot spinning'\n"
        "  rotorsim --at '20s tap centre' --at '20s set Motor.Ki 5' --until 45 --limit settling=22s\n"
        "  rotorsim --until 19.5 --save-at 19.5 booted.ckpt --quiet\n"
        "  rotorsim --start-from booted.ckpt scenarios/demo.scn --out runs/demo-fast\n"
        "  rotorsim --vcd-from 21.0 --vcd-to 21.2 scenarios/demo.scn\n"
        "  rotorsim --trace start.json --trace-window 20s..21s scenarios/demo.scn\n"
        "  rotorsim --gdb 3333 --start-from booted.ckpt\n"
        "  rotorsim --live --start-from booted.ckpt\n"
        "  rotorsim --serial pty --pace 1 --until 60\n"
        "\n"
        "Exit status: 0 a sound run; 1 a broken limit (a firmware fault, a\n"
        "shoot-through and a serial framing error among them) or a failed expectation;\n"
        "2 bad input or an output that cannot be written; 130 after SIGINT or SIGTERM\n"
        "(the run ends there, its outputs written whole and marked interrupted).\n",
        kBootTime, defaultImage().c_str(), kDefaultTraceLimit, defaultCacheDir().c_str());
}

}  // namespace sim::tool
