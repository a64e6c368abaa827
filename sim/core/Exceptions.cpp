/*
 * Keeps which exceptions are pending, enabled and active, and picks the one that should run next.
 * setLine, pend and setEnabled change what is waiting, next compares it with the priority of what
 * is running, and activate and deactivate record entry and return. A lower number is more urgent
 * throughout.
 */
#include "Exceptions.h"

#include "State.h"

#include <algorithm>

namespace sim {

void Exceptions::reset()
{
    pending_ = {};
    enabled_ = {};
    line_ = {};
    priority_ = {};
    active_.clear();
}

void Exceptions::pend(int n)
{
    pending_[n] = true;
    changed();
}

void Exceptions::unpend(int n)
{
    // An interrupt whose line is still high stays pending.
    pending_[n] = n >= kFirstIrq && line_[n];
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
    // PRIMASK caps the level at 0, which NMI (-2) and HardFault (-1) still beat.
    return primask ? std::min(level, 0) : level;
}

int Exceptions::next(bool primask) const
{
    int running = executionPriority(primask);
    int best = -1;
    for (int n = kNmi; n < kCount; ++n) {
        if (!pending_[n] || (n >= kFirstIrq && !enabled_[n]))
            continue;
        // An equal priority does not preempt, and on a tie the lowest number wins.
        if (priority(n) < running && (best < 0 || priority(n) < priority(best)))
            best = n;
    }
    return best;
}

bool Exceptions::heldByPrimask() const { return next(true) < 0 && next(false) >= 0; }

void Exceptions::activate(int n)
{
    pending_[n] = false;
    active_.push_back(n);
}

void Exceptions::deactivate(int n)
{
    auto it = std::find(active_.rbegin(), active_.rend(), n);
    if (it != active_.rend())
        active_.erase(std::next(it).base());
    // A line still high when the handler returns makes the interrupt pending again.
    if (n >= kFirstIrq && line_[n])
        pending_[n] = true;
}

void Exceptions::serialize(Archive& a) { a(pending_)(enabled_)(line_)(priority_)(active_); }

bool Exceptions::isActive(int n) const { return std::find(active_.begin(), active_.end(), n) != active_.end(); }

}  // namespace sim
