// One rotorsim run: a firmware image from reset (or from a checkpoint), a
// scenario's actions at their times, and the outputs in one folder: the serial
// stream, display snapshots, telemetry CSV and its plot, the VCD and the summary.
#pragma once

#include "Scenario.h"
#include "Summary.h"

#include "Board.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

// A bad input found before the run starts: the message says what and where.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output that could not be written: the message names the file.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What takes part in a run from outside may do to it: an action now (a tap's
// release follows after its hold), a snapshot, a reset, the end.
class RunControls {
public:
    virtual ~RunControls() = default;
    // Throws ScenarioError for a name the image has no variable for, a bad
    // value, or an expectation (it has no time here).
    virtual void act(Action action) = 0;
    // Writes a PNG of the display, in a brief run too; its path, or empty once
    // the run has written the most it writes (kMostSnapshots).
    virtual std::string snapshot(const std::string& name) = 0;
    // The board from reset: the scenario plays again from its start, the run's
    // files and figures start anew.
    virtual void reset() = 0;
    virtual void end() = 0;
    virtual std::vector<std::string> faultsOn() const = 0;
};

// A debugger, a person at the keyboard, a terminal on the serial line. The
// run loop gives each what it needs: it asks each whether it holds the board
// before every stretch, lets the one that runs the board its own way (a
// debugger's breakpoints) run it, and polls them all after each stretch and
// while it waits for the wall clock, at least every Pacer::kPollSeconds of
// wall time when the run is paced.
class Participant {
public:
    virtual ~Participant() = default;
    virtual void begin(Board&, RunControls&) {}
    virtual bool holdsAtReset() const { return false; }   // the board waits for it before the first instruction
    // Keeps the board standing while it needs it (a debugger that halted it
    // answers packets, steps it); true when it held it.
    virtual bool hold(Board&) { return false; }
    // Runs the stretch towards `until` its own way, setting `stop`; false
    // leaves it to the run.
    virtual bool advance(Board&, Ticks /*until*/, Stop& /*stop*/) { return false; }
    virtual void poll(Board&) {}
    virtual void finish(Board&, int /*exitCode*/) {}
};

class WallClock;

constexpr size_t kDefaultTraceLimit = 1'000'000;   // events of a trace: about 140 MB

struct RunOptions {
    std::string image;
    std::string name = "run";          // for the plot's title
    std::string outDir;
    bool force = false;                // write into a non-empty folder rotorsim did not make
    std::string scenarioFile;          // where the scenario came from, for the summary
    Scenario scenario;                 // times in seconds from reset
    std::vector<Action> sets;          // set actions for the run's start
    Limits limits;
    double rate = 100;                 // telemetry samples per simulated second
    bool keepSamples = false;          // in RunResult; else the samples only stream to telemetry.csv
    std::optional<double> until;       // else the scenario's end, else 5 s after its last action, else 25 s
    bool openEnded = false;            // no end but `until` or the scenario's end action (a person ends it)
    std::optional<double> vcdFrom, vcdTo;   // else from the first action for 0.5 s
    std::string traceFile;             // the timeline (Trace Event JSON); empty: none
    std::optional<double> traceFrom;    // s from reset: its window, else from the run's start
    std::optional<double> traceTo;     // else to the run's end
    size_t traceLimit = kDefaultTraceLimit;   // events it holds at most
    std::vector<std::pair<double, std::string>> saveAt;
    std::string startFrom;
    bool fromBoot = false;             // start from the cached boot checkpoint
    bool fromReset = false;            // never start from it, even when the scenario starts later
    std::string cacheDir;              // of boot checkpoints; empty: defaultCacheDir()
    MotorModel motor = MotorModel::Event;
    bool plot = true;
    bool brief = false;                // only the serial text, the telemetry and the summaries: for many runs
    std::string junit;                 // a JUnit XML report of the limits and expectations; empty: none
    bool profile = false;              // profile.txt and profile.folded
    bool coverage = false;             // coverage.info
    std::optional<uint64_t> seed;      // of the key chatter, from the start of the run
    std::function<void(const std::string&)> serial;   // the serial text as it comes
    std::function<void(double)> progress;             // fraction of the run done
    std::function<void(const std::string&)> note;     // remarks for the user
    std::function<void(const std::string&)> info;     // remarks that only inform (none under --quiet)
    std::vector<Participant*> participants;
    double pace = 0;                   // simulated seconds a wall-clock second; 0: flat out
    WallClock* clock = nullptr;        // that pacing follows; none: steadyClock()
};

struct SerialLine {
    double time;   // s from reset at the start of its first byte
    std::string text;
};

struct RunResult {
    Summary summary;
    std::vector<Sample> samples;           // with RunOptions::keepSamples
    std::vector<SerialLine> serialLines;   // the lines this run received, without LF CR
    // 0 sound, 1 a broken limit (a serial framing error among them) or a
    // failed expectation, kInterruptedExit after SIGINT or SIGTERM
    int exitCode = 0;
};

constexpr double kDefaultVcdSpan = 0.5;
constexpr double kDefaultRunTime = 25.0;
constexpr double kRunOnAfterLastAction = 5.0;
constexpr int kMostSnapshots = 1000;   // display pictures a run writes, of a few KB each
// What a person who asked for a snapshot hears.
inline std::string snapshotAnswer(const std::string& path)
{
    return path.empty() ? "no snapshot: the run has written the " + std::to_string(kMostSnapshots) + " it writes at most"
                        : "wrote " + path;
}
constexpr double kOpenEnd = kLatestTime;   // s: an open-ended run's end, the longest a run simulates

// Throws InputError for a bad image, checkpoint, name or value before anything
// runs, OutputError for a file it could not write.
RunResult run(const RunOptions& options);

}  // namespace sim::tool
