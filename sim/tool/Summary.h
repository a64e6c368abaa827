// The run summary: the motor's start-up and load figures from the telemetry,
// what went wrong on the board, the limits a sound run keeps and the scenario's
// expectations with their outcomes; as text (summary.txt) and as JSON
// (summary.json), both from one list of figures.
#pragma once

#include "Telemetry.h"

#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::tool {

// Every limit is a setting: `--limit NAME=VALUE` or a scenario's `limit NAME VALUE`.
struct Limits {
    double handover = 5.0;     // s from the start to the PI loop
    // The ramp ends at the first 100 ms step that finds the speed at the
    // set-point, so it may run up to one step of acceleration above it.
    double overrun = 15.0;     // % of the set-point
    double overshoot = 10.0;   // % of the set-point, the PI loop's own
    double settling = 20.0;    // s
    double error = 2.0;        // % of the set-point
    double stall = 0.5;        // s the 10 ms task may be overdue
    double reportGap = 1.1;    // s between report lines
    double stack = 1024;       // bytes of the stack's high-water mark: the linker's reserve for it
    // The stall current is 6.7 A; a reversal at full speed could add the back-EMF to the supply (11 A).
    double peakCurrent = 8;    // A in a phase: above the stall current, below a reversal's worst
    double overCurrent = 1.0;  // s above the motor's rated current without a break
    double faultCurrent = 1.0; // s of that while a Hall fault or a held rotor is on
    double faultOverspeed = 10;   // % of the set-point while a fault is on
    double hallStop = 0.050;   // s the bridge may drive on with a Hall fault (or two electrical revolutions)
    double stallStop = 1.0;    // s the bridge may drive a held rotor
};

// A limit set `off` is not judged.
inline constexpr double kLimitOff = std::numeric_limits<double>::infinity();

struct LimitInfo {
    const char* name;   // as set: "settling"
    const char* unit;   // "s" or "%"
    double Limits::*value;
    const char* what;   // as the summary says it
};
extern const LimitInfo kLimitTable[14];

// Sets one limit from text such as "25s", "5ms", "12%", "800" (bytes) or
// "off"; returns an empty string, or what is wrong.
std::string setLimit(Limits& limits, const std::string& name, const std::string& value);

struct Span {
    double from, to;   // s from reset
    double charge = 0; // A s above the rated current, for a span above it
    double length() const { return to - from; }
};

struct LoadStep {
    double at = 0, torque = 0;       // s from reset, N m
    double setpoint = 0;             // rpm
    double dip = 0;                  // rpm: the set-point less the lowest measured speed after the step
    std::optional<double> recovery;  // s from the step until the speed stays within 2 % of the set-point
};

// A span in which the bridge drove while a Hall or stall fault was on, from the
// later of the fault's onset and the drive's start.
struct FaultStop {
    std::string fault;           // "hall-a", "stall", ...
    bool hall = true;            // a Hall fault, else a held rotor
    double at = 0;               // s from reset
    double rpm = 0;              // the rotor's speed then
    double revolution = 0;       // s of one electrical revolution at that speed (infinite at a standstill)
    double driven = 0;           // s the bridge drove on with the fault
    bool stopped = false;        // the bridge went off while the fault was on
    double charge = 0;           // A s above the rated current in the spans above it that began then
};

struct ExpectationOutcome {
    std::string where;     // "my.scn:12" or "--at"
    std::string text;      // the expectation as written
    bool passed = false;
    std::string message;   // what was expected and what was seen
};

// A value the run wrote to a global or field, or a scenario line it did not write.
struct Setting {
    std::string name, value;       // as written
    std::string where;             // "--set Motor.Kp=5", "tuning.scn:5" or "--at"
    std::optional<double> at;      // s from reset; none: at the run's start (a --set)
    std::string overriddenBy;      // the --set of the same variable that wins: this one was not written
};

struct Summary {
    std::string scenario, image, imageHash;
    std::string motor;                   // the motor model: event or reference
    double simulated = 0, wall = 0;   // s of the run
    uint32_t coreHz = 0;              // the core clock at the end
    std::optional<double> mainAt;     // s from reset to main (not seen in a run from a checkpoint)
    double startedFrom = 0;           // s from reset at which the run began
    // The first start of the motor in the run, and the span it kept its set-point.
    bool started = false;
    double startAt = 0, setpoint = 0;
    double spanEnd = 0;                  // s from reset: the span's last sample
    std::optional<double> handover;      // s from the start
    std::optional<double> overrun;       // % of the set-point: the ramp's peak over it
    std::optional<double> overshoot;     // % of the set-point: the PI loop's peak once the speed came back to it
    std::optional<double> settling;      // s from the start
    std::optional<double> steadyError;   // rpm over the last 2 s of the settled span
    std::vector<LoadStep> loadSteps;
    // The phase currents, as the motor model steps (every 10 us).
    double ratedAmps = 0, peakAmps = 0, peakAt = 0;
    std::vector<Span> aboveRated;                   // s from reset: the spans above the rated current
    std::optional<Span> faultAboveRated;            // the longest part of one while a Hall fault or a held rotor was on
    double chargeAbove = 0;                         // A s drawn above the rated current
    // While a fault was on: the highest true speed and how far above the set-point.
    bool faultSeen = false;
    std::optional<double> faultTopRpm, faultOverspeed;   // rpm; % of the set-point
    double faultOverspeedAt = 0;
    std::vector<FaultStop> faultStops;
    size_t shootThroughs = 0;
    size_t serialBytes = 0, framingErrors = 0;   // as the serial host read them
    std::vector<std::string> faults;
    std::vector<std::string> reports;       // the board's other reports
    double interruptShare = 0;              // fraction of the simulated time
    std::optional<double> longestStall;     // s; none: the main loop never ran
    bool loopWatchable = true;              // the image has the task's due tick and the tick counter
    std::optional<double> longestReportGap; // s; none: no report line in the run
    std::vector<ExpectationOutcome> expectations;
    std::vector<Setting> settings;          // in the order they were written
    std::vector<std::string> snapshots;
    std::map<std::string, std::string> files;   // the outputs beyond the folder's own, by kind ("junit", "trace", "profile")
    struct TraceCount {
        size_t events = 0, limit = 0;
        bool cut = false;   // the cap was reached: the trace ends early
    };
    std::optional<TraceCount> trace;
    uint32_t stackBytes = 0;                // the stack's high-water mark: initial SP less the lowest SP seen
    std::string interrupted;                // the signal that ended the run before its end ("SIGINT"), or empty
    int exitStatus = 0;
};

// The start-up figures of the first start, and each load step's dip and
// recovery, worked out as the samples come, so that a run keeps none of them.
class MotorFigures {
public:
    // A `load` action at `at` s from reset, before the samples that follow it.
    void load(double at, double torque);
    void sample(const Sample& x);
    // Once, after the last sample.
    void finish(Summary& s);

private:
    struct Start {
        enum Phase { Before, During, After } phase = Before;
        bool wasOn = true;
        Sample first{};
        double last = 0, peak = 0, after = 0;
        std::optional<double> handover, back, settled;   // s from reset
        std::deque<std::pair<double, uint32_t>> recent;   // the samples of the last kSteadySpan
    };
    struct Step {
        double at = 0, torque = 0, nextAt = 1e300;
        enum Phase { Waiting, During, Done, Dropped } phase = Waiting;
        Sample from{};
        uint32_t lowest = 0;
        std::optional<double> settled;
        bool settledAtFrom = false;
    };
    void startSample(const Sample& x);
    void stepSample(Step& step, const Sample& x);
    void startFigures(Summary& s) const;

    Start start_;
    std::vector<Step> steps_;
    size_t firstOpen_ = 0;
};

// The same from samples kept whole (`loads`: time and torque of each `load` action).
void motorFigures(const std::vector<Sample>& samples, const std::vector<std::pair<double, double>>& loads,
                  Summary& summary);

struct Figure {
    std::string key;      // the JSON name
    std::string label;    // the text's
    std::optional<double> value;
    std::string unit;
    int decimals;
    std::string note;     // the definition, or why there is no value
};
std::vector<Figure> figures(const Summary& summary);
// The longest span above the rated current, if any.
std::optional<Span> longestAboveRated(const Summary& summary);

struct Verdict {
    const LimitInfo* limit;        // null for the fixed ones: shoot-through, fault, framing error, board report
    std::string name, unit;
    double value;                  // the limit
    std::optional<double> figure;  // what the run measured
    enum State { Kept, Broken, NotApplicable, Off } state;
    std::string text;              // "settling time <= 20 s"
};
std::vector<Verdict> verdicts(const Summary& summary, const Limits& limits);
// How long the bridge may drive on with the fault: a Hall fault's limit, or two
// electrical revolutions at the speed it met (up to a held rotor's); a held rotor's.
double stopBound(const FaultStop& stop, const Limits& limits);
// The limits the figures break, one line each; empty when all are kept.
std::vector<std::string> brokenLimits(const Summary& summary, const Limits& limits = {});
// 0 a sound run; 1 a broken limit, a failed expectation, a fault, a
// shoot-through, a framing error or a board report.
int exitStatus(const Summary& summary, const Limits& limits);

std::string format(const Summary& summary, const Limits& limits = {});
std::string formatJson(const Summary& summary, const Limits& limits = {});

}  // namespace sim::tool
