// rotorsim: runs a firmware image on the virtual board with a scenario of timed
// actions and writes what the board's user would see into one folder per run.

#include "campaign/Campaign.h"
#include "platform/Number.h"
#include "tool/BootCache.h"
#include "tool/CommandLine.h"
#include "tool/ProgressBar.h"
#include "tool/RunFiles.h"
#include "tool/SafeText.h"
#include "tool/TextFiles.h"
#include "debug/GdbLink.h"
#include "live/LiveBoard.h"
#include "live/Pacer.h"
#include "live/SerialPty.h"
#include "sweep/Sweep.h"
#include "tool/Run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sim::tool;

void usage()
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
        "  --image FILE          firmware image (default: this build's\n"
        "                        %s)\n"
        "  --out DIR             the run's folder (default: runs/NAME, NAME the scenario's\n"
        "                        file name without extension, or 'quick' without one)\n"
        "  --force               write into --out even when it is a folder of files that\n"
        "                        rotorsim did not make (it removes display-*.png there)\n"
        "  --at 'TIME ACTION'    one more action in scenario syntax; repeatable\n"
        "  --set NAME=VALUE      write a global or a field (Motor.Kp, Motor.HALstate[0])\n"
        "                        at the run's start: from reset once the main loop runs;\n"
        "                        typed and range-checked from the image; repeatable\n"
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
        "  rotorsim --gdb 3333 --start-from booted.ckpt\n"
        "  rotorsim --live --start-from booted.ckpt\n"
        "  rotorsim --serial pty --pace 1 --until 60\n"
        "\n"
        "Exit status: 0 a sound run; 1 a broken limit (a firmware fault, a\n"
        "shoot-through and a serial framing error among them) or a failed expectation;\n"
        "2 bad input or an output that cannot be written.\n",
        kBootTime, ROTORFW_ELF, defaultCacheDir().c_str());
}

// A progress bar on standard error while standard output is a terminal. The
// serial text goes out a whole line at a time and the bar is drawn only at the
// start of a line, so that it never cuts the text.
class Console {
public:
    explicit Console(bool bar) : bar_(bar) {}
    void progress(double fraction)
    {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d %%", int(std::clamp(fraction, 0.0, 1.0) * 100));
        bar_.show(fraction, percent);
    }
    void clear() { bar_.clear(); }
    void serial(const std::string& text)
    {
        pending_ += text;
        size_t end = pending_.rfind('\n');
        if (end == std::string::npos)
            return;
        clear();
        std::fwrite(pending_.data(), 1, end + 1, stdout);
        std::fflush(stdout);
        pending_.erase(0, end + 1);
    }
    void flush()
    {
        clear();
        std::fputs(pending_.c_str(), stdout);
        pending_.clear();
    }

private:
    ProgressBar bar_;
    std::string pending_;
};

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

// How a person takes part in the run.
struct Interactive {
    int gdbPort = -1;
    bool live = false;
    std::optional<double> pace;   // 0: flat out
    bool serialPty = false;
};

constexpr double kSlowestPace = 0.001, kFastestPace = 1000;   // simulated seconds a second

double pace(const std::string& text)
{
    return text == "max" ? 0 : number("--pace", text, kSlowestPace, kFastestPace);
}

int port(const std::string& option, const std::string& text)
{
    size_t used = 0;
    int v = -1;
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || v < 0 || v > 65535)
        throw InputError{option + ": bad port '" + text + "'"};
    return v;
}

struct Parsed {
    RunOptions o;
    std::string scenarioPath;
    std::vector<std::string> atTexts;   // read once the run's folder is known
    std::vector<Action> extra;
    std::vector<std::string> limits;
    bool quiet = false;
    Interactive interactive;
};

const CommandOption<Parsed> kOptions[] = {
    {"--image", 1, [](Parsed& p, const auto& v) { p.o.image = v[0]; }},
    {"--out", 1, [](Parsed& p, const auto& v) { p.o.outDir = v[0]; }},
    {"--force", 0, [](Parsed& p, const auto&) { p.o.force = true; }},
    {"--at", 1, [](Parsed& p, const auto& v) { p.atTexts.push_back(v[0]); }},
    {"--set", 1,
     [](Parsed& p, const auto& v) {
         auto [name, value] = assignment("--set", v[0]);
         Action a = parseAction("0 set " + name + " " + value, "--set");
         a.where = "--set " + v[0];
         p.o.sets.push_back(a);
     }},
    {"--limit", 1, [](Parsed& p, const auto& v) { p.limits.push_back(v[0]); }},
    {"--until", 1, [](Parsed& p, const auto& v) { p.o.until = parseTime(v[0], "--until"); }},
    {"--rate", 1, [](Parsed& p, const auto& v) { p.o.rate = number("--rate", v[0], 1, 10000); }},
    {"--vcd-from", 1, [](Parsed& p, const auto& v) { p.o.vcdFrom = parseTime(v[0], "--vcd-from"); }},
    {"--vcd-to", 1, [](Parsed& p, const auto& v) { p.o.vcdTo = parseTime(v[0], "--vcd-to"); }},
    {"--save-at", 2, [](Parsed& p, const auto& v) { p.o.saveAt.push_back({parseTime(v[0], "--save-at"), v[1]}); }},
    {"--start-from", 1, [](Parsed& p, const auto& v) { p.o.startFrom = v[0]; }},
    {"--from-boot", 0, [](Parsed& p, const auto&) { p.o.fromBoot = true; }},
    {"--from-reset", 0, [](Parsed& p, const auto&) { p.o.fromReset = true; }},
    {"--cache", 1, [](Parsed& p, const auto& v) { p.o.cacheDir = v[0]; }},
    {"--motor", 1,
     [](Parsed& p, const auto& v) {
         if (v[0] != "event" && v[0] != "reference")
             throw InputError{"--motor: '" + v[0] + "' is neither 'event' nor 'reference'"};
         p.o.motor = v[0] == "event" ? sim::MotorModel::Event : sim::MotorModel::Reference;
     }},
    {"--seed", 1, [](Parsed& p, const auto& v) { p.o.seed = parseSeed(v[0], "--seed"); }},
    {"--quiet", 0, [](Parsed& p, const auto&) { p.quiet = true; }},
    {"--brief", 0, [](Parsed& p, const auto&) { p.o.brief = true; }},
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

void readScenario(Parsed& p)
{
    const std::string& path = p.scenarioPath;
    std::istringstream in(readScenarioFile(path));
    p.o.scenario = parseScenario(in, path);
    p.o.scenarioFile = path;
    p.o.name = std::filesystem::path(path).stem().string();
}

// `folder` is the run's folder once the options are read: a refusal after that
// removes the folder's earlier summaries.
RunOptions parse(int argc, char** argv, bool& quiet, Interactive& interactive, std::string& folder)
{
    Parsed p;
    p.o.image = ROTORFW_ELF;
    p.o.name = "quick";
    parseCommandLine(argc, argv, kOptions, p, "rotorsim", [&p](const std::string& word) {
        if (!p.scenarioPath.empty())
            throw InputError{"one scenario at a time: '" + word + "' after '" + p.scenarioPath + "'"};
        p.scenarioPath = word;
    });
    folder = !p.o.outDir.empty()          ? p.o.outDir
             : p.scenarioPath.empty()     ? "runs/quick"
                                          : "runs/" + std::filesystem::path(p.scenarioPath).stem().string();
    for (const std::string& text : p.atTexts)
        p.extra.push_back(parseAction(text, "--at"));
    if (!p.scenarioPath.empty())
        readScenario(p);
    p.o.limits = p.o.scenario.limits;
    for (const std::string& text : p.limits) {
        auto [name, value] = assignment("--limit", text);
        if (std::string why = setLimit(p.o.limits, name, value); !why.empty())
            throw InputError{"--limit: " + why};
    }
    if (p.o.fromBoot && p.o.fromReset)
        throw InputError{"--from-boot and --from-reset exclude each other"};
    p.o.scenario.actions.insert(p.o.scenario.actions.end(), p.extra.begin(), p.extra.end());
    std::stable_sort(p.o.scenario.actions.begin(), p.o.scenario.actions.end(),
                     [](const Action& x, const Action& y) { return x.time < y.time; });
    p.o.outDir = folder;
    if (p.interactive.live && !isatty(STDIN_FILENO))
        throw InputError{"--live needs a terminal on standard input"};
    quiet = p.quiet;
    interactive = p.interactive;
    return p.o;
}

// The debugger, the pacing, the live board and the pty, in the order they get the board.
class Participants {
public:
    Participants(const Interactive& i, RunOptions& o)
    {
        if (i.gdbPort >= 0)
            add(gdb_ = std::make_unique<sim::debug::GdbLink>(i.gdbPort, o.note), o);
        double pace = i.pace.value_or(i.live ? 1.0 : 0.0);
        if (pace > 0)
            add(pacer_ = std::make_unique<sim::live::Pacer>(pace), o);
        if (i.serialPty)
            add(pty_ = std::make_unique<sim::live::SerialPty>(), o);
        if (i.live) {
            add(live_ = std::make_unique<sim::live::LiveBoard>(pace), o);
            o.serial = nullptr;
            o.progress = nullptr;
            o.note = [live = live_.get()](const std::string& text) { live->note(text); };
            o.openEnded = true;
        }
    }

private:
    template <class T> void add(const std::unique_ptr<T>& p, RunOptions& o) { o.participants.push_back(p.get()); }

    std::unique_ptr<sim::debug::GdbLink> gdb_;
    std::unique_ptr<sim::live::Pacer> pacer_;
    std::unique_ptr<sim::live::SerialPty> pty_;
    std::unique_ptr<sim::live::LiveBoard> live_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && !std::strcmp(argv[1], "campaign"))
        return sim::campaign::main(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "sweep"))
        return sim::sweep::main(argc - 1, argv + 1);
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage();
            return 0;
        }
    bool quiet = false;
    Console console(isatty(STDOUT_FILENO));
    std::string folder;
    try {
        Interactive interactive;
        RunOptions o = parse(argc, argv, quiet, interactive, folder);
        if (!quiet)
            o.serial = [&](const std::string& text) { console.serial(text); };
        o.progress = [&](double f) { console.progress(f); };
        o.note = [&](const std::string& text) {
            console.clear();
            std::fprintf(stderr, "rotorsim: %s\n", text.c_str());
        };
        Participants participants(interactive, o);
        RunResult r = run(o);
        console.flush();
        if (!quiet) {
            std::printf("\n%s", format(r.summary, o.limits).c_str());
            std::printf("outputs in %s/: %s\n", o.outDir.c_str(),
                        o.brief ? "serial.txt, telemetry.csv, summary.txt, summary.json"
                                : "serial.txt, display-*.png, telemetry.csv, telemetry.png, waves.vcd, "
                                  "summary.txt, summary.json");
        }
        for (const ExpectationOutcome& e : r.summary.expectations)
            if (!e.passed)
                std::fprintf(stderr, "rotorsim: %s\n", printable(e.where + ": expectation failed: " + e.message).c_str());
        for (const std::string& broken : brokenLimits(r.summary, o.limits))
            std::fprintf(stderr, "rotorsim: limit broken: %s\n", broken.c_str());
        return r.exitCode;
    } catch (const std::exception& e) {
        console.clear();
        std::fprintf(stderr, "rotorsim: %s\n", printable(e.what()).c_str());
        removeEarlierSummaries(folder);   // none left claiming an exit status this run did not have
        bool badInput = dynamic_cast<const ScenarioError*>(&e) || dynamic_cast<const InputError*>(&e) ||
                        dynamic_cast<const OutputError*>(&e);
        return badInput ? 2 : 1;
    }
}
