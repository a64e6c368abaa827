// What the motor's phases carried over a run, as the motor steps: the highest
// phase current, the spans above the motor's rated current and the charge
// drawn above it (each span goes on through the PWM's ripple), and the spans in which the bridge drove (some switch on
// while the rotor turns or a phase carries current, with no gap of kDriveGap
// or more). The figures count from the last restart; they are no part of the
// board's state (a checkpoint does not carry them): each run measures its own.
#pragma once

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace sim {

class PhaseMeter {
public:
    // Off this long, the bridge has stopped driving; shorter gaps are PWM off-times and glitches.
    static constexpr double kDriveGap = 0.010;   // s
    // A standing rotor is driven once a phase carries more than this: at half
    // duty or less the pulsed pair of a step puts no mean voltage on it, and
    // its ripple peaks at 0.12 A.
    static constexpr double kHeldAmps = 0.15;
    // Dips below the rated current this short are the PWM's ripple: the span goes on.
    static constexpr double kRippleGap = 100e-6;   // s, two PWM cycles

    struct Span {
        Ticks from, to;
        double charge = 0;   // A s above the rated current in it (a span above it)
    };

    explicit PhaseMeter(double ratedAmps) : rated_(ratedAmps) {}

    void restart();
    // One step of the motor from `from` to `to`: whether some switch was on in
    // it, and the phase currents at its end.
    // Inline: it comes at every step; the rare parts are out of line.
    void step(Ticks from, Ticks to, bool driven, const double current[3], bool turning)
    {
        double amps = std::max(std::max(std::fabs(current[0]), std::fabs(current[1])), std::fabs(current[2]));
        if (amps > peak_ || amps > rated_)
            high(from, to, amps);
        if (driven && (turning || amps > kHeldAmps))
            extend(drives_, driving_, from, to, kDriveGapTicks);
    }

    double ratedAmps() const { return rated_; }
    double peakAmps() const { return peak_; }
    Ticks peakAt() const { return peakAt_; }
    double chargeAbove() const { return charge_; }   // A s above the rated current
    // The spans still open at the last step included.
    std::vector<Span> aboveRated() const;
    std::vector<Span> drives() const;

private:
    inline static const Ticks kDriveGapTicks = Clock::fromSeconds(kDriveGap) - 1;

    void high(Ticks from, Ticks to, double amps);
    // Extends the open span to [from, to) when it ended less than `gap` before `from`, else starts one.
    static void extend(std::vector<Span>& spans, std::optional<Span>& open, Ticks from, Ticks to, Ticks gap,
                       double charge = 0)
    {
        if (open && from - open->to <= gap) {
            open->to = to;
            open->charge += charge;
            return;
        }
        if (open)
            spans.push_back(*open);
        open = Span{from, to, charge};
    }
    static std::vector<Span> closed(std::vector<Span> spans, const std::optional<Span>& open);

    double rated_;
    double peak_ = 0;
    Ticks peakAt_ = 0;
    double charge_ = 0;
    std::vector<Span> above_, drives_;
    std::optional<Span> aboveOpen_, driving_;
};

}  // namespace sim
