#include "Bridge.h"


namespace sim {

Bridge::Bridge(Clock& clock, Diagnostics& diagnostics, std::array<Phase, kPhases> phases)
    : clock_(clock), diag_(diagnostics), phases_(phases)
{
}

Bridge::Drive Bridge::drive(Ticks from, Ticks to) const
{
    Drive d{};
    double span = double(to - from);
    for (int p = 0; p < kPhases; ++p) {
        const Phase& ph = phases_[p];
        d.high[p] = double(ph.timer->highTime(ph.high, from, to)) / span;
        d.low[p] = double(ph.timer->highTime(ph.low, from, to)) / span;
    }
    return d;
}

bool Bridge::gate(int phase, bool high) const
{
    const Phase& ph = phases_[phase];
    return ph.timer->output(high ? ph.high : ph.low);
}

bool Bridge::onWithinCycle(const Phase& ph, int channel) const
{
    Ticks now = clock_.now(), cycle = ph.timer->cycleTicks();
    return cycle ? ph.timer->highTime(channel, now, now + cycle) > 0 : ph.timer->output(channel);
}

bool Bridge::energised() const
{
    for (const Phase& ph : phases_)
        if (onWithinCycle(ph, ph.high) || onWithinCycle(ph, ph.low))
            return true;
    return false;
}

// Both switches can be on together within the next cycle of the phase's timer.
bool Bridge::canOverlap(int phase) const
{
    const Phase& ph = phases_[phase];
    Ticks now = clock_.now(), cycle = ph.timer->cycleTicks();
    if (!cycle)
        return ph.timer->output(ph.high) && ph.timer->output(ph.low);
    return ph.timer->bothHighTime(ph.high, ph.low, now, now + cycle) > 0;
}

void Bridge::account()
{
    Ticks from = accountedTo_, now = clock_.now();
    accountedTo_ = now;
    for (int p = 0; p < kPhases; ++p) {
        const Phase& ph = phases_[p];
        Ticks both = now > from ? ph.timer->bothHighTime(ph.high, ph.low, from, now) : 0;
        if (both && open_[p] >= 0) {
            shootThroughs_[open_[p]].duration += both;
        } else if (both) {
            open_[p] = int(shootThroughs_.size());
            shootThroughs_.push_back({p + 1, from, both});
            diag_.report(ReportKind::Board, "bridge: shoot-through on phase " + std::to_string(p + 1) +
                                                " (high and low switch on together) at " + Clock::format(from));
        }
        if (open_[p] >= 0 && !canOverlap(p))
            open_[p] = -1;
    }
}

}  // namespace sim
