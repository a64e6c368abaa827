/*
 * Keeps simulated time in step with a wall clock: stretchEnd() limits how far the board runs at
 * once, and wait() then sleeps until the wall clock has caught up.
 */
#include "Pacer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim::tool {

namespace {

class SteadyClock : public WallClock {
public:
    double now() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

}  // namespace

WallClock& steadyClock()
{
    static SteadyClock clock;
    return clock;
}

Pacer::Pacer(double pace, WallClock& clock)
    : pace_(pace), stretch_(std::max<Ticks>(1, Clock::fromSeconds(pace * kPollSeconds))), clock_(clock)
{
}

void Pacer::restart(Ticks now)
{
    wallStart_ = clock_.now();
    simStart_ = now;
}

Ticks Pacer::stretchEnd(Ticks now, Ticks until) const
{
    if (!paced())
        return until;
    return std::min(until, now + stretch_);
}

bool Pacer::wait(Ticks now, const std::function<bool()>& poll)
{
    if (!paced())
        return false;
    if (now < simStart_)   // the board went back to reset
        restart(now);
    // At a pace of 2, 3 simulated seconds after the start are due 1.5 wall seconds after it.
    double due = wallStart_ + double(now - simStart_) / Clock::kTicksPerSecond / pace_;
    for (double left = due - clock_.now(); left > 0; left = due - clock_.now()) {
        clock_.sleep(std::min(left, kPollSeconds));
        if (poll())
            return true;
    }
    // A smaller lag is kept and made up by shorter waits; a larger one is dropped.
    if (clock_.now() - due > kMostBehind)
        restart(now);
    return false;
}

}  // namespace sim::tool
