// One counter/timer (16-bit or 32-bit): prescaler, counter, four match
// registers with interrupt and reset on match, capture input 0, the external
// match register and the PWM match outputs.
//
// The counter is not stepped: it is computed from the simulated time when read,
// so a read always sees the count at the current instant. A PWM output is
// latched: it goes low at the start of each cycle and high at the count that
// equals the channel's match value, and stays high to the end of the cycle; a
// match value beyond the cycle is never reached (always low), 0 is always high.
// Writing a match value never moves an output by itself: an output that is high
// stays high to the end of the cycle, and a value at or below the count when it
// is written is reached only in the next cycle. A stopped counter makes no
// matches, so its PWM outputs hold the levels they had when it stopped (low
// after reset). Match flags are set only for matches whose interrupt is enabled.
//
// Not modelled: stop on match, counter mode (CTCR), the external match actions
// on EMR (its bits are stored), capture inputs other than 0 and their pins.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Peripheral.h"

#include <functional>

namespace sim {

class Timer : public Peripheral {
public:
    // `cycle`: the peripheral clock period in ticks (the core clock here).
    Timer(std::string name, int bits, Clock& clock, Diagnostics& diagnostics, std::function<Ticks()> cycle);

    uint32_t counter() const;
    bool running() const { return tcr_ == kEnable; }
    // Match output `channel` is a PWM output of a running counter.
    bool drivesPwm(int channel) const { return running() && pwm(channel); }
    uint32_t match(int n) const { return mr_[n]; }
    // Level of match output `channel` now.
    bool output(int channel) const;
    // Time within [from, to) during which output `channel` is high, or both
    // outputs `a` and `b` are, if the current settings hold throughout.
    Ticks highTime(int channel, Ticks from, Ticks to) const { return allHighTime(1u << channel, from, to); }
    Ticks bothHighTime(int a, int b, Ticks from, Ticks to) const { return allHighTime(1u << a | 1u << b, from, to); }
    // The high times of output `channel` in back-to-back windows of `span`
    // from `from`, if the current settings hold throughout: highTime's for
    // each window, without its divisions once the cycle runs freely.
    class Windows {
    public:
        Windows() = default;
        // The same level in every window: a gate that does not follow a timer.
        static Windows fixed(bool high, Ticks from, Ticks span);
        // The start of the window next() gives.
        Ticks at() const { return from_; }
        // From steadyFrom() on, the windows follow the cycle freely; the high
        // time of each is steadyHigh(), unless that is kVaries.
        static constexpr Ticks kVaries = UINT64_MAX;
        Ticks steadyFrom() const { return periodic_ ? exactUntil_ : 0; }
        Ticks steadyHigh() const;
        Ticks next()
        {
            Ticks from = from_;
            from_ += span_;
            if (!periodic_)
                return constant_;
            if (from < exactUntil_ || !ready_)
                return first(from);
            return advance();
        }

    private:
        friend class Timer;
        Windows(const Timer& timer, int channel, Ticks from, Ticks span);
        Ticks first(Ticks from);
        // As timeAtOrAbove counts it: (period - low) in each whole cycle, and
        // the part of the cycle past `low`.
        Ticks advance()
        {
            Ticks before = past(into_), cycles = 0;
            for (into_ += span_; into_ >= period_; into_ -= period_)
                ++cycles;
            return cycles * (period_ - low_) + past(into_) - before;
        }
        Ticks past(Ticks into) const { return into > low_ ? into - low_ : 0; }

        const Timer* timer_ = nullptr;
        int channel_ = 0;
        Ticks from_ = 0, span_ = 0;
        Ticks exactUntil_ = 0;   // highTime's own answer before this (a latched output, a count before its anchor)
        Ticks constant_ = 0;     // a stopped counter or a non-PWM output: the same in every window
        bool periodic_ = false, ready_ = false;
        Ticks origin_ = 0, period_ = 0, low_ = 0, into_ = 0;   // into_: how far from_ is into its cycle
    };
    Windows windows(int channel, Ticks from, Ticks span) const { return Windows(*this, channel, from, span); }

    // The level of output `channel` at `from` and each change of it within
    // (from, to), in time order, if the current settings hold throughout.
    void levels(int channel, Ticks from, Ticks to, const std::function<void(Ticks at, bool high)>& level) const;
    // Length of one counter cycle in ticks (0 while the counter is stopped).
    Ticks cycleTicks() const { return running() ? phase_.cycle * phase_.perCount : 0; }
    // Where the counter cycles fall while running: a cycle starts at
    // cycleOrigin() + k * cycleTicks(), a count lasts ticksPerCount().
    Ticks ticksPerCount() const { return phase().perCount; }

    // An edge on capture input 0.
    void capture(bool rising);
    // The peripheral clock changed speed: counting goes on from the current count.
    void retime();

    std::function<void(bool high)> onInterrupt;
    // Called before any register change that can move a match output.
    std::function<void()> onOutputsChanging;

    void serialize(Archive& a) override
    {
        a(matchEvent_)(ir_)(tcr_)(pr_)(mcr_)(ccr_)(cr0_)(emr_)(ctcr_)(pwmc_)(mr_)(base_)(basePc_)(anchor_)(cycleAt_);
        a(held_)(latchUntil_)(forcedHigh_)(forcedLow_);
        a(line_);
        if (a.loading())
            refresh();
    }
private:
    static constexpr uint32_t kEnable = 1, kReset = 2;

    struct Phase {
        Ticks origin;    // time at which count `base` began, as if counted from 0
        Ticks perCount;  // ticks per count
        uint64_t cycle;  // counts per cycle
    };
    // The counting as the settings since the last change give it, kept until the next.
    const Phase& phase() const { return phase_; }
    uint64_t cycleCounts() const { return resetCycle_; }
    void refresh();
    uint32_t prescaleCount() const;
    Ticks timeAtOrAbove(uint64_t threshold, Ticks from, Ticks to) const;
    Ticks allHighTime(uint32_t channels, Ticks from, Ticks to) const;
    bool latched(int channel, Ticks t) const { return t < latchUntil_ && ((forcedHigh_ | forcedLow_) >> channel & 1); }
    bool levelAt(int channel, Ticks t) const;
    bool pwm(int channel) const { return pwmc_ >> channel & 1; }
    uint32_t threshold(int channel) const { return mr_[channel]; }

    // Re-anchors the count at now, applies a change, and re-arms the match event.
    void modify(const std::function<void()>& change);
    void settle();
    void relatch(uint32_t before);
    uint32_t outputs() const;
    void armMatch();
    void matched();
    void updateLine();

    Clock& clock_;
    Diagnostics& diag_;
    std::function<Ticks()> cycle_;
    const uint64_t wrap_;
    const uint32_t valueMask_;
    Clock::Event matchEvent_;

    uint32_t ir_ = 0, tcr_ = 0, pr_ = 0, mcr_ = 0, ccr_ = 0, cr0_ = 0, emr_ = 0, ctcr_ = 0, pwmc_ = 0;
    uint32_t mr_[4] = {};
    uint32_t base_ = 0;     // count at `anchor_` (while stopped: the held count)
    uint32_t basePc_ = 0;   // prescale count at `anchor_`
    Ticks anchor_ = 0;
    Ticks cycleAt_ = 0;     // peripheral clock period since `anchor_`
    uint32_t held_ = 0;     // PWM output levels while stopped
    // Outputs whose level a write left other than the match value gives: held
    // high, or held low, until the cycle start at `latchUntil_`.
    Ticks latchUntil_ = 0;
    uint32_t forcedHigh_ = 0, forcedLow_ = 0;
    bool line_ = false;
    uint64_t resetCycle_ = 0;   // from mcr_ and mr_
    Phase phase_{};
};

}  // namespace sim
