// The timed steps of a run: the scenario's actions in time order (a tap split
// into its press and release), each expectation's start and end, the
// checkpoints to save; and the run's end and waveform window.
#pragma once

#include "Expectations.h"
#include "Run.h"

#include <string>
#include <vector>

namespace sim::tool {

// A timed thing to do: a scenario action, the release of a tap, a checkpoint,
// or an expectation's start or end.
struct Step {
    Ticks at;
    Action action;
    std::string checkpoint;   // set for a checkpoint
    int expectation = -1;     // set for an expectation's start or end
    size_t value = 0;         // a set action's value in the table of values
};

struct RunPlan {
    std::vector<Step> steps;
    Ticks end = 0, vcdFrom = 0, vcdTo = 0;
    size_t skipped = 0;   // scenario actions before the start
};

// The steps from `start` on; the scenario's set values are numbered from
// `firstValue`. Throws InputError for a checkpoint or an end before the start
// and for an empty waveform window.
RunPlan planRun(const RunOptions& o, Ticks start, const std::vector<Expectation>& expectations, size_t firstValue);

// Whether a run may start from the cached boot checkpoint instead of reset:
// its first action comes after the start-up, and nothing else asks for it.
bool startsAfterBoot(const RunOptions& o);

}  // namespace sim::tool
