/*
 * Tracks which exceptions are pending, enabled and active, and picks the one to take. Changes to
 * pending or enabled state go through `updateCandidate`, which keeps `candidates_` in step so that
 * `next` can answer quickly. `activate` and `deactivate` maintain `active_` as a stack, whose
 * priorities set the level a newcomer must beat.
 */
#include "platform/Exceptions.h"

#include "platform/State.h"

#include <algorithm>
#include <bit>

namespace sim {

void Exceptions::reset()
{
    pending_ = {};
    enabled_ = {};
    line_ = {};
    priority_ = {};
    active_.clear();
    candidates_ = 0;
    event_ = false;
    sleepOnExit_ = false;
}

void Exceptions::updateCandidate(int n)
{
    // Numbers below `kFirstIrq` need no enable bit. Interrupt 2 is exception 18, so bit 18 is set
    // only while it is both pending and enabled.
    uint64_t bit = uint64_t(1) << n;
    if (pending_[n] && (n < kFirstIrq || enabled_[n]))
        candidates_ |= bit;
    else
        candidates_ &= ~bit;
}

void Exceptions::pend(int n)
{
    pending_[n] = true;
    event_ = true;
    updateCandidate(n);
    changed();
}

void Exceptions::unpend(int n)
{
    // An interrupt whose line is still high stays pending.
    pending_[n] = n >= kFirstIrq && line_[n];
    updateCandidate(n);
}

void Exceptions::setLine(int irq, bool high)
{
    int n = kFirstIrq + irq;
    bool rising = high && !line_[n];
    line_[n] = high;
    if (rising)
        pend(n);
}

void Exceptions::setEnabled(int irq, bool on)
{
    enabled_[kFirstIrq + irq] = on;
    updateCandidate(kFirstIrq + irq);
    if (on)
        changed();
}

int Exceptions::priority(int n) const
{
    switch (n) {
    case kNmi: return -2;
    case kHardFault: return -1;
    default: return priority_[n];
    }
}

int Exceptions::executionPriority(bool primask) const
{
    int level = kThreadPriority;
    for (int n : active_)
        level = std::min(level, priority(n));
    // PRIMASK raises the level to 0 at least, so just NMI (-2) and HardFault (-1) can still get
    // through.
    return primask ? std::min(level, 0) : level;
}

int Exceptions::next(bool primask) const
{
    if (!candidates_)
        return -1;
    int running = executionPriority(primask);
    int best = -1;
    // `m &= m - 1` clears the lowest set bit, so numbers are visited in ascending order. The
    // strict comparison then lets the lower number win among equal priorities.
    for (uint64_t m = candidates_; m; m &= m - 1) {
        int n = std::countr_zero(m);
        if (priority(n) < running && (best < 0 || priority(n) < priority(best)))
            best = n;
    }
    return best;
}

bool Exceptions::heldByPrimask() const { return next(true) < 0 && next(false) >= 0; }

void Exceptions::activate(int n)
{
    pending_[n] = false;
    updateCandidate(n);
    active_.push_back(n);
}

void Exceptions::arriveLate(int n)
{
    int first = active_.back();
    active_.back() = n;
    pending_[n] = false;
    pending_[first] = true;
    updateCandidate(n);
    updateCandidate(first);
}

void Exceptions::deactivate(int n)
{
    auto it = std::find(active_.rbegin(), active_.rend(), n);
    // `base()` of a reverse iterator points one past its element, hence the `next` before erasing.
    // The search from the back removes the innermost entry.
    if (it != active_.rend())
        active_.erase(std::next(it).base());
    if (n >= kFirstIrq && line_[n])
        pending_[n] = true;
    updateCandidate(n);
}

void Exceptions::serialize(Archive& a)
{
    a(pending_)(enabled_)(line_)(priority_)(event_);
    active_.resize(a.count(active_.size()));
    for (int& n : active_)
        a.index(n, kCount);
    // A loaded stack may not hold numbers below NMI or the same exception twice.
    if (a.loading())
        for (int n : active_)
            if (n < kNmi || std::count(active_.begin(), active_.end(), n) > 1)
                Archive::refuse("active exception number " + std::to_string(n));
    // `candidates_` is not saved but rebuilt from the loaded arrays.
    for (int n = 0; n < kCount; ++n)
        updateCandidate(n);
}

bool Exceptions::isActive(int n) const { return std::find(active_.begin(), active_.end(), n) != active_.end(); }

}  // namespace sim
