// A random run as the campaign plans it: events of scenario lines at whole
// milliseconds, the key taps each makes, and the firmware's view of the keys
// (run state, set-point, direction) that the recovery phase is planned from.
#pragma once

#include "tool/Scenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::campaign {

// One scenario line at its time, in milliseconds from reset.
struct Line {
    int64_t ms;
    std::string text;
};

// The smallest part of an event that can go on its own: a tap (the key it
// taps), or lines that only make sense together (a fault on and off again).
struct Atom {
    std::vector<Line> lines;
    std::optional<tool::Key> key;
};

struct Event {
    std::string kind;   // one of eventKinds()
    std::vector<Atom> atoms;
    size_t id = 0;      // its place in the run as generated
};

struct RunPlan {
    uint64_t seed = 0;       // the campaign's
    uint64_t run = 0;
    uint64_t chatter = 0;    // the keys' contact chatter
    int64_t recoveryMs = 0;  // the random phase is over, every fault off
    int recoveryHalfDegrees = 0;   // the sensor's temperature for the recovery, in 0.5 degrees
    std::vector<Event> events;
};

// The firmware's state as its keys set it: one event per tap, as its debounce
// takes it when taps of a key are at least the debounce time apart.
struct KeyModel {
    static constexpr int kStep = 50, kMax = 4100;
    bool enabled = false;
    int setPoint = 3000;
    bool ccw = false;

    void tap(tool::Key key);
    void apply(const std::vector<Event>& events);
};

// "12.345": milliseconds as scenario seconds.
std::string seconds(int64_t ms);
// "-12.5": a temperature in half degrees as scenario degrees.
std::string degrees(int halfDegrees);

// The scenario of the plan: the campaign's limit lines, the chatter's seed,
// the events' lines in time order, then the recovery phase.
std::string render(const RunPlan& plan, const std::vector<std::string>& limitLines);

}  // namespace sim::campaign
