// rotorsim: runs a firmware image on the virtual board with a scenario of timed
// actions and writes what the board's user would see into one folder per run.

#include "campaign/Campaign.h"
#include "debug/GdbLink.h"
#include "live/LiveBoard.h"
#include "live/SerialPty.h"
#include "sweep/Sweep.h"
#include "tool/Console.h"
#include "tool/Ending.h"
#include "tool/Interrupt.h"
#include "tool/Run.h"
#include "tool/RunCommandLine.h"
#include "tool/RunFiles.h"
#include "tool/SafeText.h"

#include "RotorsimVersion.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

using namespace sim::tool;

// The debugger, the live board and the pty, at the run's pace.
class Participants {
public:
    // The GDB callback captures `o` by reference, so the debugger's messages go through whatever
    // `o.note` holds when they are sent, including the handler installed further down for the live
    // board.
    Participants(const Interactive& i, RunOptions& o)
    {
        if (i.gdbPort >= 0)
            add(gdb_ = std::make_unique<sim::debug::GdbLink>(i.gdbPort, [&o](const std::string& t) { o.note(t); }), o);
        // A pace given by the user wins. Otherwise it is 1.0 with the live board and 0.0 without,
        // and the run and the board get the same value.
        double pace = o.pace = i.pace.value_or(i.live ? 1.0 : 0.0);
        if (i.serialPty)
            add(pty_ = std::make_unique<sim::live::SerialPty>(), o);
        if (i.live) {
            add(live_ = std::make_unique<sim::live::LiveBoard>(pace), o);
            o.serial = nullptr;
            o.progress = nullptr;
            // `console = o.note` copies the previous handler before the assignment replaces it.
            // Reading `o.note` inside the lambda instead would make it call itself without end.
            o.note = [live = live_.get(), console = o.note](const std::string& text) {
                live->drawing() ? live->note(text) : console(text);   // the debugger's wait is told before the board is drawn
            };
            // `o.info` is set only when the run is not quiet, so a quiet run stays without it here
            // too.
            if (o.info)
                o.info = o.note;
            o.openEnded = true;
        }
    }

private:
    // `o.participants` receives raw pointers while the members below keep ownership, so this
    // object has to outlive the run that uses `o`.
    template <class T> void add(const std::unique_ptr<T>& p, RunOptions& o) { o.participants.push_back(p.get()); }

    std::unique_ptr<sim::debug::GdbLink> gdb_;
    std::unique_ptr<sim::live::SerialPty> pty_;
    std::unique_ptr<sim::live::LiveBoard> live_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Passing `argv + 1` makes the subcommand's own name its `argv[0]`.
    if (argc > 1 && !std::strcmp(argv[1], "campaign"))
        return sim::campaign::main(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "sweep"))
        return sim::sweep::main(argc - 1, argv + 1);
    // Scanned ahead of the real parsing, so help and version are answered even beside arguments
    // that would be rejected. Whichever comes first on the line wins.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            runUsage();
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("rotorsim %s (%s build; the tree as git described it when rotorsim was built)\n",
                        ROTORSIM_DESCRIBE, ROTORSIM_BUILD_TYPE);
            return 0;
        }
    }
    // Declared outside the `try` because the handler below needs the console, the folder and the
    // junit setting, even when parsing throws halfway.
    Console console(isatty(STDOUT_FILENO));
    RunCommand command;
    try {
        parseRunCommand(argc, argv, command);
        RunOptions& o = command.options;
        bool quiet = command.quiet;
        if (!quiet)
            o.serial = [&](const std::string& text) { console.serial(text); };
        o.progress = [&](double f) { console.progress(f); };
        o.note = [&](const std::string& text) {
            console.clear();
            std::fprintf(stderr, "rotorsim: %s\n", text.c_str());
        };
        if (!quiet)
            o.info = o.note;
        // Built after the callbacks are set, because its constructor wraps `o.note` and tests
        // `o.info`. Being local to the `try`, it is destroyed before the handler prints a failure.
        Participants participants(command.interactive, o);
        catchInterrupts();
        RunResult r = run(o);
        console.flush();
        if (!quiet) {
            std::printf("\n%s", format(r.summary, o.limits).c_str());
            std::printf("outputs in %s/: %s\n", o.outDir.c_str(),
                        o.brief ? "serial.txt, telemetry.csv, summary.txt, summary.json"
                                : "serial.txt, display-*.png, telemetry.csv, telemetry.png, waves.vcd, "
                                  "summary.txt, summary.json");
        }
        // An interrupted run returns here, before expectations and limits are reported. The time
        // told counts from the board's start: a run started from 2 s that simulated 3 s says
        // 5.000000 s.
        if (r.exitCode == kInterruptedExit) {
            sim::Ticks at = sim::Clock::fromSeconds(r.summary.startedFrom + r.summary.simulated);
            return interruption("rotorsim", "at " + sim::Clock::format(at) + "; the outputs in " + o.outDir + "/ are whole");
        }
        // This loop and the next only print; the exit status was already decided by `run`.
        for (const ExpectationOutcome& e : r.summary.expectations)
            if (!e.passed)
                std::fprintf(stderr, "rotorsim: %s\n", printable(e.where + ": expectation failed: " + e.message).c_str());
        for (const std::string& broken : brokenLimits(r.summary, o.limits))
            std::fprintf(stderr, "rotorsim: limit broken: %s\n", broken.c_str());
        return r.exitCode;
    } catch (const std::exception& e) {
        console.clear();
        removeEarlierSummaries(command.folder);   // none left claiming an exit status this run did not have
        // The third argument is true just for errors in the scenario or the input, which separates
        // them from other failures.
        return failure("rotorsim", e, dynamic_cast<const ScenarioError*>(&e) || dynamic_cast<const InputError*>(&e),
                       command.junit);
    }
}
