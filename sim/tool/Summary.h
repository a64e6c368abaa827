// The run summary: the motor's start-up figures from the telemetry, and what
// went wrong on the board, with the limits a sound run keeps.
#pragma once

#include "Telemetry.h"

#include <string>
#include <vector>

namespace sim::tool {

struct Limits {
    double handover = 5.0;      // s
    // The ramp ends at the first 100 ms step that finds the speed at the set-point,
    // so the speed it hands over may lie up to one step of acceleration above it.
    double overshoot = 15.0;    // % of the set-point
    double settling = 20.0;     // s
    double steadyError = 2.0;   // % of the set-point
};

struct Summary {
    double simulated = 0, wall = 0;   // s of the run
    uint32_t coreHz = 0;              // the core clock at the end
    double mainAt = -1;               // s from reset to main; -1: not seen (a run from a checkpoint)
    // The first start of the motor in the run, and the time it kept its set-point.
    bool started = false;
    double startAt = 0, setpoint = 0;
    double handover = -1;     // s from the start; -1: never within the run
    double overshoot = 0;     // % of the set-point, peak after the hand-over
    double settling = -1;     // s from the start; -1: never settled
    double steadyError = 0;   // rpm, mean over the last 2 s of the span
    size_t shootThroughs = 0;
    std::vector<std::string> faults;
    std::vector<std::string> reports;   // the board's other reports
    double interruptShare = 0;          // fraction of the simulated time
    double longestStall = -1;           // s; -1: the main loop never ran
    uint32_t stackBytes = 0;            // the stack's high-water mark: initial SP less the lowest SP seen
};

// The start-up figures of the first start found in `samples`.
void motorFigures(const std::vector<Sample>& samples, Summary& summary);
// The limits the figures break, one line each; empty when all are kept.
std::vector<std::string> brokenLimits(const Summary& summary, const Limits& limits = {});
std::string format(const Summary& summary, const Limits& limits = {});

}  // namespace sim::tool
