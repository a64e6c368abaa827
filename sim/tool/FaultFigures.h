// The figures of a run's faults: the spans each fault of the scenario was on,
// and, while they were, how fast the rotor ran against its set-point and how
// long the bridge went on driving with a Hall fault or a held rotor.
#pragma once

#include "Scenario.h"
#include "Summary.h"
#include "Telemetry.h"

#include <string>
#include <vector>

namespace sim::tool {

struct FaultWindow {
    // Glitch: a pulse train, judged for the speed only; Other: the I2C faults, not judged.
    enum Kind { Hall, Stall, Glitch, Other };
    std::string name;
    Kind kind;
    double from, to;   // s from reset; `to` the run's end for a fault still on
};

// The faults the actions switch on and off; those still on last until `end`.
std::vector<FaultWindow> faultWindows(const std::vector<Action>& actions, double end);

// Whether the fault figures judge the sample at `t`: within a window, or within
// the span before it that the set-point and the onset speed are taken from.
bool judgesFaultAt(const std::vector<FaultWindow>& windows, double t);

// The fault figures of `summary` (its spans above the rated current given);
// `polePairs` gives an electrical revolution.
void faultFigures(const std::vector<Sample>& samples, const std::vector<FaultWindow>& windows,
                  const std::vector<Span>& drives, int polePairs, Summary& summary);

}  // namespace sim::tool
