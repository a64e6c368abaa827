// rotorsim: runs a firmware image on the virtual board with a scenario of timed
// actions and writes what the board's user would see into one folder per run.

#include "debug/GdbLink.h"
#include "live/LiveBoard.h"
#include "live/Pacer.h"
#include "live/SerialPty.h"
#include "tool/Run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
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
        "\n"
        "Runs a firmware image on the virtual board from reset, does the SCENARIO's\n"
        "timed actions (one a line: see scenarios/demo.scn) and writes into the run's\n"
        "folder: serial.txt (also shown live here), display-*.png (each snapshot\n"
        "action, each start-up screen, the end), telemetry.csv and telemetry.png,\n"
        "waves.vcd (gates, Halls, keys, I2C, UART TX) and summary.txt.\n"
        "\n"
        "options:\n"
        "  --image FILE          firmware image (default: this build's\n"
        "                        %s)\n"
        "  --out DIR             the run's folder (default: runs/NAME, NAME the scenario's\n"
        "                        file name without extension, or 'quick' without one)\n"
        "  --at 'TIME ACTION'    one more action in scenario syntax; repeatable\n"
        "  --until TIME          end of the run (default: the scenario's end action, else\n"
        "                        5 s after the last action, else 25 s)\n"
        "  --rate HZ             telemetry samples per simulated second (default 100)\n"
        "  --vcd-from TIME       start of the waveform window (default: the first action)\n"
        "  --vcd-to TIME         its end (default: 0.5 s after its start); the gates\n"
        "                        switch at 20 kHz, about 1 MB of VCD a second\n"
        "  --save-at TIME FILE   save a checkpoint of the whole board at TIME; repeatable\n"
        "  --start-from FILE     start from a checkpoint instead of reset; actions before\n"
        "                        its time are skipped\n"
        "  --quiet               no serial text and no summary on standard output\n"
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
        "  --serial pty          the UART on a pseudo-terminal, both ways, at the rate the\n"
        "                        firmware set (its path on standard error)\n"
        "  --help                this text\n"
        "\n"
        "TIME is seconds, or with the unit s or ms (20, 20s, 1500ms), counted from reset.\n"
        "\n"
        "examples:\n"
        "  rotorsim scenarios/demo.scn\n"
        "  rotorsim --until 30 --at '20s tap centre' --at '25s snapshot spinning'\n"
        "  rotorsim --until 19.5 --save-at 19.5 booted.ckpt --quiet\n"
        "  rotorsim --start-from booted.ckpt scenarios/demo.scn --out runs/demo-fast\n"
        "  rotorsim --vcd-from 21.0 --vcd-to 21.2 scenarios/demo.scn\n"
        "  rotorsim --gdb 3333 --start-from booted.ckpt\n"
        "  rotorsim --live --start-from booted.ckpt\n"
        "  rotorsim --serial pty --pace 1 --until 60\n"
        "\n"
        "Exit status: 0 a sound run, 1 a firmware fault or a shoot-through, 2 bad input.\n",
        ROTORFW_ELF);
}

// A progress bar on standard error while standard output is a terminal.
class Progress {
public:
    explicit Progress(bool on) : on_(on) {}
    void show(double fraction)
    {
        if (!on_)
            return;
        int filled = int(std::clamp(fraction, 0.0, 1.0) * kWidth);
        if (filled == shown_)
            return;
        shown_ = filled;
        std::fprintf(stderr, "\r[%s%s] %3d %%", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), int(fraction * 100));
    }
    void clear()
    {
        if (on_ && shown_ >= 0)
            std::fprintf(stderr, "\r\033[K");
        shown_ = -1;
    }

private:
    static constexpr int kWidth = 40;
    bool on_;
    int shown_ = -1;
};

std::string value(int argc, char** argv, int& i)
{
    if (i + 1 >= argc)
        throw InputError{std::string(argv[i]) + " needs a value"};
    return argv[++i];
}

double number(const std::string& option, const std::string& text)
{
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || !(v > 0))
        throw InputError{option + ": bad number '" + text + "'"};
    return v;
}

// How a person takes part in the run.
struct Interactive {
    int gdbPort = -1;
    bool live = false;
    std::optional<double> pace;   // 0: flat out
    bool serialPty = false;
};

double pace(const std::string& text)
{
    return text == "max" ? 0 : number("--pace", text);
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

RunOptions parse(int argc, char** argv, bool& quiet, Interactive& interactive)
{
    RunOptions o;
    o.image = ROTORFW_ELF;
    std::string scenarioPath;
    std::vector<Action> extra;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--image") o.image = value(argc, argv, i);
        else if (a == "--out") o.outDir = value(argc, argv, i);
        else if (a == "--at") extra.push_back(parseAction(value(argc, argv, i), "--at"));
        else if (a == "--until") o.until = parseTime(value(argc, argv, i), "--until");
        else if (a == "--rate") o.rate = number(a, value(argc, argv, i));
        else if (a == "--vcd-from") o.vcdFrom = parseTime(value(argc, argv, i), "--vcd-from");
        else if (a == "--vcd-to") o.vcdTo = parseTime(value(argc, argv, i), "--vcd-to");
        else if (a == "--save-at") {
            double t = parseTime(value(argc, argv, i), "--save-at");
            o.saveAt.push_back({t, value(argc, argv, i)});
        } else if (a == "--start-from") o.startFrom = value(argc, argv, i);
        else if (a == "--quiet") quiet = true;
        else if (a == "--gdb") interactive.gdbPort = port(a, value(argc, argv, i));
        else if (a == "--live") interactive.live = true;
        else if (a == "--pace") interactive.pace = pace(value(argc, argv, i));
        else if (a == "--serial") {
            if (value(argc, argv, i) != "pty")
                throw InputError{"--serial: only 'pty' is known"};
            interactive.serialPty = true;
        }
        else if (a.rfind("-", 0) == 0) throw InputError{"unknown option '" + a + "' (see rotorsim --help)"};
        else if (!scenarioPath.empty()) throw InputError{"one scenario at a time: '" + a + "' after '" + scenarioPath + "'"};
        else scenarioPath = a;
    }
    if (interactive.live && !isatty(STDIN_FILENO))
        throw InputError{"--live needs a terminal on standard input"};
    if (!scenarioPath.empty()) {
        std::ifstream in(scenarioPath);
        if (!in)
            throw InputError{scenarioPath + ": cannot open the scenario"};
        o.scenario = parseScenario(in, scenarioPath);
        o.name = std::filesystem::path(scenarioPath).stem().string();
    } else {
        o.name = "quick";
    }
    o.scenario.actions.insert(o.scenario.actions.end(), extra.begin(), extra.end());
    std::stable_sort(o.scenario.actions.begin(), o.scenario.actions.end(),
                     [](const Action& x, const Action& y) { return x.time < y.time; });
    if (o.outDir.empty())
        o.outDir = "runs/" + o.name;
    return o;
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
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage();
            return 0;
        }
    bool quiet = false;
    Progress progress(isatty(STDOUT_FILENO));
    try {
        Interactive interactive;
        RunOptions o = parse(argc, argv, quiet, interactive);
        if (!quiet)
            o.serial = [&](const std::string& text) {
                progress.clear();
                std::fputs(text.c_str(), stdout);
                std::fflush(stdout);
            };
        o.progress = [&](double f) { progress.show(f); };
        o.note = [&](const std::string& text) {
            progress.clear();
            std::fprintf(stderr, "rotorsim: %s\n", text.c_str());
        };
        Participants participants(interactive, o);
        RunResult r = run(o);
        progress.clear();
        if (!quiet) {
            std::printf("\n%s", format(r.summary).c_str());
            std::printf("outputs in %s/: serial.txt, display-*.png, telemetry.csv, telemetry.png, waves.vcd, "
                        "summary.txt\n", o.outDir.c_str());
        }
        return r.exitCode;
    } catch (const std::exception& e) {
        progress.clear();
        std::fprintf(stderr, "rotorsim: %s\n", e.what());
        bool badInput = dynamic_cast<const ScenarioError*>(&e) || dynamic_cast<const InputError*>(&e);
        return badInput ? 2 : 1;
    }
}
