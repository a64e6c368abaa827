// The recovery phase of a random run, planned from the key model over the
// events the run keeps: load off, rotor free, a known temperature, the
// set-point brought to where a start settles, the rotor held until the
// firmware stops it (a fault stop leaves the keys' view of the run state
// behind: this stops a running motor whatever it is), a start, and the
// expectations that the board came back (set-point, report line, temperature
// line, speed).
#pragma once

#include "Plan.h"

#include <string>
#include <vector>

namespace sim::campaign {

constexpr int kRecoveryLowestSetPoint = 1000;   // rpm: a start settles from here within kSettleMs
constexpr int64_t kSettleMs = 15500;            // from the start to the speed check
constexpr int64_t kSpeedCheckMs = 1000;

std::vector<Line> recovery(const RunPlan& plan);

// The temperature line as the firmware draws it: "Temp: 23.5 C", "Temp:-12.5 C",
// "Temp:>99.9 C" past 99.9 degrees.
std::string temperatureText(int halfDegrees);

}  // namespace sim::campaign
