// The board's one simulated clock and the events that models schedule on it.
//
// Time is counted in ticks of 720 MHz, a common multiple of every core clock the
// chip's oscillators and PLL produce here (12, 24, 36, 48, 60, 72 MHz), so a core
// cycle is always a whole number of ticks and no rounding accumulates.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Ticks = uint64_t;

class Clock {
public:
    static constexpr Ticks kTicksPerSecond = 720'000'000;

    // An event owned by a model; armed at one time at most. Events due in the
    // same tick run in the order they were armed: each carries the number of
    // its arming, which a checkpoint keeps.
    class Event {
    public:
        explicit Event(std::function<void()> action) : action_(std::move(action)) {}
        Event(const Event&) = delete;
        Event& operator=(const Event&) = delete;
        bool armed() const { return armed_; }
        Ticks when() const { return when_; }
        uint64_t sequence() const { return sequence_; }

    private:
        friend class Clock;
        std::function<void()> action_;
        Ticks when_ = 0;
        uint64_t sequence_ = 0;
        bool armed_ = false;
    };

    Ticks now() const { return now_; }
    double seconds() const { return double(now_) / kTicksPerSecond; }
    void advanceTo(Ticks t) { if (t > now_) now_ = t; }

    // Arms `e` for `at` (now at the earliest); an event already armed moves
    // and keeps its place among events of the same tick.
    void schedule(Event& e, Ticks at);
    void cancel(Event& e);
    Ticks nextEvent() const;   // UINT64_MAX when none is armed
    void serveDue();           // runs every event due at or before now, in time order
    // Moves to `end`, serving each event on the way at its own time: time for
    // models that run without a CPU.
    void runTo(Ticks end);

    // Called when an event is armed, so a running CPU slice can end early.
    std::function<void(Ticks)> onSchedule;

    void serialize(class Archive& a);
    // Arms `e` as a checkpoint saved it: its time and its arming's number.
    void restore(Event& e, Ticks at, uint64_t sequence);

    static Ticks fromSeconds(double s) { return Ticks(s * kTicksPerSecond + 0.5); }
    static Ticks fromMicros(double us) { return fromSeconds(us * 1e-6); }
    static std::string format(Ticks t);   // "1.234567 s"

private:
    void arm(Event& e, Ticks at, uint64_t sequence);
    static bool before(const Event* a, const Event* b)
    {
        return a->when_ != b->when_ ? a->when_ < b->when_ : a->sequence_ < b->sequence_;
    }

    Ticks now_ = 0;
    uint64_t armings_ = 0;
    std::vector<Event*> armed_;
};

}  // namespace sim
