// Random runs from (campaign seed, run index): a random phase of events from
// just after the boot checkpoint (start and stop, set-point keys to their
// limits, reversals at full speed, key storms with bounce, very short taps,
// load steps up to a stall, stall and free, temperatures across the sensor's
// range, every fault on and later off, overlapping), then the recovery phase.
// Taps are spaced so that each is one event for the firmware's debounce, so
// the key model knows the state the recovery starts from.
#pragma once

#include "Plan.h"

#include <string>
#include <vector>

namespace sim::campaign {

constexpr int64_t kFirstEventMs = 19600;   // just after the boot checkpoint

RunPlan generate(uint64_t seed, uint64_t run);
// The kinds of event a random phase draws from.
std::vector<std::string> eventKinds();

}  // namespace sim::campaign
