// The three-phase bridge: six active-high gate inputs, each a PWM match output
// of a counter/timer, both gates of a phase on the same timer, as long as the
// gate's pin carries that output (`pinLevel` says what it gives otherwise). It tells the
// motor for how much of a time step each switch conducts, and it watches for
// shoot-through: every span in which both switches of one phase are on is
// recorded with its start and its total on-time, and reported.
//
// Not modelled: gate driver delays and dead time, switching losses, supply
// current limits (a shoot-through does not disturb the supply).
#pragma once

#include "chip/Timer.h"
#include "platform/Clock.h"
#include "platform/State.h"
#include "platform/Diagnostics.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace sim {

class Bridge {
public:
    static constexpr int kPhases = 3;

    struct Phase {
        Timer* timer;
        int high;   // match output of the high-side gate
        int low;    // match output of the low-side gate
    };
    struct ShootThrough {
        int phase;         // 1 to 3
        Ticks start;       // within one accounting interval
        Ticks duration;    // time with both switches on
    };
    // On-time fractions of the high and the low switch of each phase.
    struct Drive {
        double high[kPhases];
        double low[kPhases];

        // Some switch is on for part of the step.
        bool on() const
        {
            return high[0] > 0 || high[1] > 0 || high[2] > 0 || low[0] > 0 || low[1] > 0 || low[2] > 0;
        }
    };

    Bridge(Clock& clock, Diagnostics& diagnostics, std::array<Phase, kPhases> phases);

    // Gate g (phase * 2, + 1 for the low side): the level its pin gives while it
    // does not carry the timer's output; `used`: the timer drives that output.
    std::function<bool(int gate, bool used)> pinLevel;
    // Bit g set: gate g's pin does not carry the timer's output (its level is
    // then pinLevel's); the board sets it whenever the pins' functions change.
    void setUnrouted(uint32_t gates) { unrouted_ = gates; }

    // The level gate `high` or low of `phase` has while its pin does not carry
    // the timer's output; nullopt while it does (inline: the motor asks at every step).
    std::optional<bool> pinOverride(int phase, bool high) const
    {
        if (!(unrouted_ >> (phase * 2 + !high) & 1))
            return std::nullopt;
        return unroutedLevel(phase, high);
    }

    Drive drive(Ticks from, Ticks to) const;
    // drive() for back-to-back windows of `span` from `from`, if the settings
    // hold throughout; valid until a gate input changes.
    class Windows {
    public:
        Ticks at() const { return from_; }
        // Inline: the motor asks at every step.
        Drive next()
        {
            Ticks from = from_;
            from_ += span_;
            if (from < steadyFrom_)
                return measure();
            Drive d = steady_;
            for (int k = 0; k < varyingCount_; ++k)
                onTime(d, varying_[k]) = fraction(gates_[varying_[k]].next());
            return d;
        }

    private:
        friend class Bridge;
        Windows(const Bridge& bridge, Ticks from, Ticks span);
        Drive measure();
        static double& onTime(Drive& d, int gate) { return (gate % 2 ? d.low : d.high)[gate / 2]; }
        // Of the window; converted as signed: fewer instructions, the same value below 2^63.
        double fraction(Ticks ticks) const { return double(int64_t(ticks)) / spanTicks_; }

        std::array<Timer::Windows, 2 * kPhases> gates_;   // gate g = phase * 2 + !high
        Ticks from_, span_;
        double spanTicks_;
        // From steadyFrom_ on, only the gates in varying_ change from window to
        // window; the others keep their on-times in steady_.
        Ticks steadyFrom_ = 0;
        Drive steady_{};
        std::array<int, 2 * kPhases> varying_{};
        int varyingCount_ = 0;
    };
    Windows windows(Ticks from, Ticks span) const { return Windows(*this, from, span); }
    bool gate(int phase, bool high) const;
    // Some switch is on at some time within the next cycle of its timer.
    bool energised() const;

    // Accounts for both-on time up to now with the gate settings that held
    // since the last call; called before every change of a gate input.
    void account();
    const std::vector<ShootThrough>& shootThroughs() const { return shootThroughs_; }

    void serialize(Archive& a) { a(accountedTo_)(open_)(shootThroughs_); }
private:
    bool unroutedLevel(int phase, bool high) const;
    bool canOverlap(int phase) const;
    bool onWithinCycle(int phase, bool high) const;
    Ticks onTime(int phase, bool high, Ticks from, Ticks to) const;
    Ticks bothOnTime(int phase, Ticks from, Ticks to) const;

    Clock& clock_;
    Diagnostics& diag_;
    std::array<Phase, kPhases> phases_;
    Ticks accountedTo_ = 0;
    std::array<int, kPhases> open_{-1, -1, -1};   // index of the running record, or -1
    std::vector<ShootThrough> shootThroughs_;
    uint32_t unrouted_ = 0;
};

}  // namespace sim
