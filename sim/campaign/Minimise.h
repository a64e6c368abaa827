// Shrinks a failing random run: removes events while the same invariant
// still fails, then, where an event has several parts (the taps of a storm,
// a run of set-point keys), single parts. The recovery phase is planned anew
// over what is left, so each candidate is a sound random run of its own.
#pragma once

#include "Plan.h"

#include <functional>
#include <vector>

namespace sim::campaign {

// Whether each candidate still fails; the caller runs them, at once if it can.
using StillFails = std::function<std::vector<bool>(const std::vector<RunPlan>&)>;

struct Minimised {
    RunPlan plan;
    int runs = 0;   // candidates tried
};

// At most `budget` candidates, `batch` of them tried at a time.
Minimised minimise(const RunPlan& failing, const StillFails& stillFails, int budget, int batch);

}  // namespace sim::campaign
