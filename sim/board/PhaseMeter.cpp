/*
 * Does the less frequent work behind step(): high() records a new peak and the charge above the
 * rated current, and closed() returns a span list with the open span added.
 */
#include "PhaseMeter.h"

#include <algorithm>
#include <cmath>

namespace sim {

void PhaseMeter::restart() { *this = PhaseMeter(rated_); }

std::vector<PhaseMeter::Span> PhaseMeter::closed(std::vector<Span> spans, const std::optional<Span>& open)
{
    if (open)
        spans.push_back(*open);
    return spans;
}

// A step's current above the highest so far, or above the rated current.
void PhaseMeter::high(Ticks from, Ticks to, double amps)
{
    if (amps > peak_) {
        peak_ = amps;
        peakAt_ = to;
    }
    if (amps > rated_) {
        // With a rated 1 A, 1.5 A for 2 ms adds 0.001 A s.
        double charge = (amps - rated_) * double(to - from) / Clock::kTicksPerSecond;
        extend(above_, aboveOpen_, from, to, Clock::fromSeconds(kRippleGap), charge);
        charge_ += charge;
    }
}

std::vector<PhaseMeter::Span> PhaseMeter::aboveRated() const { return closed(above_, aboveOpen_); }

std::vector<PhaseMeter::Span> PhaseMeter::drives() const { return closed(drives_, driving_); }

}  // namespace sim
