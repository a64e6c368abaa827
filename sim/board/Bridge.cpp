/*
 * Turns the timers' match outputs into switch on-times: each gate's share of a span comes from its
 * timer, or from the fixed level of its pin while that pin is overridden. drive() answers for one
 * span and Windows for a row of equal ones. account() works on the time from accountedTo_ to now
 * and adds to the shoot-through records. It judges that past time by the present gate settings, so
 * it has to run before they change.
 */
#include "Bridge.h"

#include <algorithm>

namespace sim {

Bridge::Bridge(Clock& clock, Diagnostics& diagnostics, std::array<Phase, kPhases> phases)
    : clock_(clock), diag_(diagnostics), phases_(phases)
{
}

bool Bridge::unroutedLevel(int phase, bool high) const
{
    const Phase& ph = phases_[phase];
    // Gates are numbered phase * 2, plus 1 for the low side, so the low gate of phase 1 is gate 3.
    // Without a pinLevel callback the gate counts as off.
    return pinLevel && pinLevel(phase * 2 + !high, ph.timer->drivesPwm(high ? ph.high : ph.low));
}

Ticks Bridge::onTime(int phase, bool high, Ticks from, Ticks to) const
{
    if (std::optional<bool> level = pinOverride(phase, high))
        return *level ? to - from : 0;
    const Phase& ph = phases_[phase];
    return ph.timer->highTime(high ? ph.high : ph.low, from, to);
}

Ticks Bridge::bothOnTime(int phase, Ticks from, Ticks to) const
{
    const Phase& ph = phases_[phase];
    // Tests both gates' bits at once, bits 4 and 5 for phase 2. With neither set, the timer has to
    // work out the overlap itself, since two separate on-times do not tell how far they coincide.
    if (!(unrouted_ >> (phase * 2) & 3))
        return ph.timer->bothHighTime(ph.high, ph.low, from, to);
    std::optional<bool> high = pinOverride(phase, true), low = pinOverride(phase, false);
    if (high)
        return *high ? onTime(phase, false, from, to) : 0;
    // `low` holds a value here: one of the two bits is set, and it was not the high gate's.
    return *low ? onTime(phase, true, from, to) : 0;
}

Bridge::Drive Bridge::drive(Ticks from, Ticks to) const
{
    Drive d{};
    // The span is the divisor below, so `to` must lie after `from`.
    double span = double(to - from);
    for (int p = 0; p < kPhases; ++p) {
        d.high[p] = double(onTime(p, true, from, to)) / span;
        d.low[p] = double(onTime(p, false, from, to)) / span;
    }
    return d;
}

Bridge::Windows::Windows(const Bridge& bridge, Ticks from, Ticks span)
    : from_(from), span_(span), spanTicks_(double(span))
{
    for (int g = 0; g < 2 * kPhases; ++g) {
        const Phase& ph = bridge.phases_[g / 2];
        bool high = g % 2 == 0;
        std::optional<bool> level = bridge.pinOverride(g / 2, high);
        gates_[g] = level ? Timer::Windows::fixed(*level, from, span) : ph.timer->windows(high ? ph.high : ph.low, from, span);
        // The latest of the six start times counts: until then next() measures all the gates,
        // which also keeps their windows in step.
        steadyFrom_ = std::max(steadyFrom_, gates_[g].steadyFrom());
        if (Ticks on = gates_[g].steadyHigh(); on != Timer::Windows::kVaries)
            onTime(steady_, g) = fraction(on);
        else
            varying_[varyingCount_++] = g;
    }
}

// Every gate's window, each as its timer gives it.
Bridge::Drive Bridge::Windows::measure()
{
    Drive d;
    for (int g = 0; g < 2 * kPhases; ++g)
        onTime(d, g) = fraction(gates_[g].next());
    return d;
}

bool Bridge::gate(int phase, bool high) const
{
    if (std::optional<bool> level = pinOverride(phase, high))
        return *level;
    const Phase& ph = phases_[phase];
    return ph.timer->output(high ? ph.high : ph.low);
}

bool Bridge::onWithinCycle(int phase, bool high) const
{
    Ticks now = clock_.now(), cycle = phases_[phase].timer->cycleTicks();
    // A timer with a cycle of 0 gives no span to look over, so the present level decides.
    return cycle ? onTime(phase, high, now, now + cycle) > 0 : gate(phase, high);
}

bool Bridge::energised() const
{
    for (int p = 0; p < kPhases; ++p)
        if (onWithinCycle(p, true) || onWithinCycle(p, false))
            return true;
    return false;
}

// Both switches can be on together within the next cycle of the phase's timer.
bool Bridge::canOverlap(int phase) const
{
    Ticks now = clock_.now(), cycle = phases_[phase].timer->cycleTicks();
    if (!cycle)
        return gate(phase, true) && gate(phase, false);
    return bothOnTime(phase, now, now + cycle) > 0;
}

void Bridge::account()
{
    Ticks from = accountedTo_, now = clock_.now();
    // Moved on at once, so that a second call at the same instant finds an empty interval and adds
    // nothing.
    accountedTo_ = now;
    for (int p = 0; p < kPhases; ++p) {
        Ticks both = now > from ? bothOnTime(p, from, now) : 0;
        // Overlap in later intervals goes into the running record: 30 ticks and then 20 make one
        // record of 50, reported once.
        if (both && open_[p] >= 0) {
            shootThroughs_[open_[p]].duration += both;
        } else if (both) {
            open_[p] = int(shootThroughs_.size());
            shootThroughs_.push_back({p + 1, from, both});
            diag_.report(ReportKind::Board, "bridge: shoot-through on phase " + std::to_string(p + 1) +
                                                " (high and low switch on together) at " + Clock::format(from));
        }
        // Tested after the interval is added, so the last overlap still counts. A PWM overlap that
        // recurs in each cycle stays one record, as the gaps between do not close it.
        if (open_[p] >= 0 && !canOverlap(p))
            open_[p] = -1;
    }
}

}  // namespace sim
