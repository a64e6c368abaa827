#include "PhaseMeter.h"

#include <algorithm>
#include <cmath>

namespace sim {

void PhaseMeter::restart() { *this = PhaseMeter(rated_); }

void PhaseMeter::extend(std::vector<Span>& spans, std::optional<Span>& open, Ticks from, Ticks to, Ticks gap,
                        double charge)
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

std::vector<PhaseMeter::Span> PhaseMeter::closed(std::vector<Span> spans, const std::optional<Span>& open)
{
    if (open)
        spans.push_back(*open);
    return spans;
}

void PhaseMeter::step(Ticks from, Ticks to, const Bridge::Drive& drive, const double current[3], bool turning)
{
    double amps = std::max({std::fabs(current[0]), std::fabs(current[1]), std::fabs(current[2])});
    if (amps > peak_) {
        peak_ = amps;
        peakAt_ = to;
    }
    if (amps > rated_) {
        double charge = (amps - rated_) * double(to - from) / Clock::kTicksPerSecond;
        extend(above_, aboveOpen_, from, to, Clock::fromSeconds(kRippleGap), charge);
        charge_ += charge;
    }
    bool on = std::any_of(std::begin(drive.high), std::end(drive.high), [](double x) { return x > 0; }) ||
              std::any_of(std::begin(drive.low), std::end(drive.low), [](double x) { return x > 0; });
    if (on && (turning || amps > kHeldAmps))
        extend(drives_, driving_, from, to, Clock::fromSeconds(kDriveGap) - 1);
}

std::vector<PhaseMeter::Span> PhaseMeter::aboveRated() const { return closed(above_, aboveOpen_); }

std::vector<PhaseMeter::Span> PhaseMeter::drives() const { return closed(drives_, driving_); }

}  // namespace sim
