#include "PhaseMeter.h"

#include <algorithm>
#include <cmath>

namespace sim {

void PhaseMeter::restart(Ticks now)
{
    *this = PhaseMeter(rated_);
    lastTo_ = now;
}

void PhaseMeter::step(Ticks from, Ticks to, const Bridge::Drive& drive, const double current[3], bool turning)
{
    double amps = std::max({std::fabs(current[0]), std::fabs(current[1]), std::fabs(current[2])});
    if (amps > peak_) {
        peak_ = amps;
        peakAt_ = to;
    }
    if (amps > rated_) {
        if (!aboveSince_)
            aboveSince_ = from;
        charge_ += (amps - rated_) * double(to - from) / Clock::kTicksPerSecond;
    } else if (aboveSince_) {
        if (from - *aboveSince_ > longest_) {
            longest_ = from - *aboveSince_;
            longestFrom_ = *aboveSince_;
        }
        aboveSince_.reset();
    }
    lastTo_ = to;
    bool on = std::any_of(std::begin(drive.high), std::end(drive.high), [](double x) { return x > 0; }) ||
              std::any_of(std::begin(drive.low), std::end(drive.low), [](double x) { return x > 0; });
    if (!on || (!turning && amps <= kHeldAmps))
        return;
    if (driving_ && from - driving_->to < Clock::fromSeconds(kDriveGap)) {
        driving_->to = to;
        return;
    }
    if (driving_)
        drives_.push_back(*driving_);
    driving_ = Span{from, to};
}

Ticks PhaseMeter::longestAbove() const
{
    return aboveSince_ && lastTo_ - *aboveSince_ > longest_ ? lastTo_ - *aboveSince_ : longest_;
}

Ticks PhaseMeter::longestAboveFrom() const
{
    return aboveSince_ && lastTo_ - *aboveSince_ > longest_ ? *aboveSince_ : longestFrom_;
}

std::vector<PhaseMeter::Span> PhaseMeter::drives() const
{
    std::vector<Span> all = drives_;
    if (driving_)
        all.push_back(*driving_);
    return all;
}

}  // namespace sim
