/*
 * Moves simulated time forward and runs the events that fall due. Models arm events into the
 * unsorted list `armed_`, and `serveDue` picks the earliest by time, then by arming number.
 * `runTo` steps from event to event, so each action sees its own time in `now_`.
 */
#include "platform/Clock.h"

#include "platform/State.h"

#include <algorithm>
#include <cstdio>

namespace sim {

void Clock::schedule(Event& e, Ticks at) { arm(e, at, e.armed_ ? e.sequence_ : armings_++); }

void Clock::arm(Event& e, Ticks at, uint64_t sequence)
{
    if (!e.armed_)
        armed_.push_back(&e);
    e.armed_ = true;
    // A time already past becomes now, so no event is due before the present.
    e.when_ = std::max(at, now_);
    e.sequence_ = sequence;
    if (onSchedule)
        onSchedule(e.when_);
}

void Clock::cancel(Event& e)
{
    if (!e.armed_)
        return;
    e.armed_ = false;
    armed_.erase(std::find(armed_.begin(), armed_.end(), &e));
}

Ticks Clock::nextEvent() const
{
    Ticks next = UINT64_MAX;
    for (const Event* e : armed_)
        next = std::min(next, e->when_);
    return next;
}

void Clock::serveDue()
{
    for (;;) {
        auto due = std::min_element(armed_.begin(), armed_.end(), before);
        if (due == armed_.end() || (*due)->when_ > now_)
            return;
        Event* e = *due;
        // Disarmed before its action runs, so the action can arm the same event again. The loop
        // then searches afresh, since an action may change `armed_`.
        armed_.erase(due);
        e->armed_ = false;
        e->action_();
    }
}

void Clock::runTo(Ticks end)
{
    while (nextEvent() <= end) {
        advanceTo(nextEvent());
        serveDue();
    }
    advanceTo(end);
}

void Clock::serialize(Archive& a) { a(now_)(armings_); }

void Clock::restore(Event& e, Ticks at, uint64_t sequence)
{
    cancel(e);
    arm(e, at, sequence);
}

std::string Clock::format(Ticks t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", double(t) / kTicksPerSecond);
    return text;
}

}  // namespace sim
