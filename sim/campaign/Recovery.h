// The recovery phase of a random run, planned from the key model over the
// events the run keeps: load off, rotor free, a known temperature, the motor
// stopped, the set-point brought to where a start settles, a start, and the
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

// The temperature line's parts as the panel reads them (the digits sit one
// pixel left of the fixed text's cells): "Temp", the sign cell with the
// whole degrees (" 23", "-12", ">99") and the tenths digit.
std::vector<std::string> temperatureTexts(int halfDegrees);

}  // namespace sim::campaign
