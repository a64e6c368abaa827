/*
 * Computes a counter, its PWM levels and its match interrupts from the simulated time instead of
 * stepping them. The state is an anchor time with the count and prescale count at that moment;
 * refresh() derives from it a periodic phase that the level and high-time queries share. Register
 * writes that affect counting or outputs go through modify(), which moves the anchor to the
 * present under the old settings, applies the change, then rebuilds the phase, the output latches
 * and the one pending match event. That event calls matched(), which sets flags and arms the next.
 * Queries about a time span assume that the settings hold throughout it.
 */
#include "Timer.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kStopOnMatch = 0x924;   // MCR bits 2, 5, 8, 11
constexpr uint32_t kCaptureFlag = 0x10;

}  // namespace

// wrap_ is 64 bits wide so that a 32-bit counter's 2^32 fits; a 16-bit one gets wrap 65,536 and
// mask 0xFFFF. cycleAt_ stays 0 here: the settle() within modify() fetches the period before the
// counter can first run, so no division meets the 0.
Timer::Timer(std::string name, int bits, Clock& clock, Diagnostics& diagnostics, std::function<Ticks()> cycle)
    : Peripheral(std::move(name)), clock_(clock), diag_(diagnostics), cycle_(std::move(cycle)),
      wrap_(uint64_t(1) << bits), valueMask_(uint32_t(wrap_ - 1)), matchEvent_([this] { matched(); })
{
    auto held = [this](const char* regName, uint32_t& reg, uint32_t mask) -> Register {
        return {regName, [&reg] { return reg; }, [this, &reg, mask](uint32_t v) { modify([&] { reg = v & mask; }); }};
    };
    define({
        {0x00, {"IR", [this] { return ir_; },
                [this](uint32_t v) {
                    // Writing 1 clears a flag: with flags 0x03, writing 0x01 leaves 0x02, and the
                    // interrupt line stays high until the last flag is gone.
                    ir_ &= ~(v & 0x1F);
                    updateLine();
                }}},
        {0x04, {"TCR", [this] { return tcr_; },
                [this](uint32_t v) {
                    modify([&] {
                        // With both bits set running() is false, so the counter stands at 0 until
                        // a later write leaves enable alone.
                        tcr_ = v & (kEnable | kReset);
                        if (tcr_ & kReset) {
                            base_ = 0;
                            basePc_ = 0;
                        }
                    });
                }}},
        {0x08, {"TC", [this] { return counter(); },
                [this](uint32_t v) { modify([&] { base_ = v & valueMask_; basePc_ = 0; }); }}},
        {0x0C, {"PR", [this] { return pr_; },
                [this](uint32_t v) {
                    modify([&] {
                        pr_ = v & valueMask_;
                        // Keeps the prescale count within 0 to PR when the new PR is smaller than
                        // the count already reached.
                        basePc_ = std::min(basePc_, pr_);
                    });
                }}},
        {0x10, {"PC", [this] { return prescaleCount(); },
                [this](uint32_t v) { modify([&] { basePc_ = std::min(v, pr_); }); }}},
        {0x14, {"MCR", [this] { return mcr_; },
                [this](uint32_t v) {
                    if (v & kStopOnMatch)
                        diag_.reportOnce(ReportKind::Unimplemented, this->name() + "stop",
                                         this->name() + " MCR: stop on match is not modelled");
                    modify([&] { mcr_ = v & 0xFFF; });
                }}},
        {0x18, held("MR0", mr_[0], valueMask_)},
        {0x1C, held("MR1", mr_[1], valueMask_)},
        {0x20, held("MR2", mr_[2], valueMask_)},
        {0x24, held("MR3", mr_[3], valueMask_)},
        {0x28, plain("CCR", ccr_, 0x7)},
        {0x2C, readOnly("CR0", [this] { return cr0_; })},
        {0x3C, held("EMR", emr_, 0xFFF)},
        {0x70, {"CTCR", [this] { return ctcr_; },
                [this](uint32_t v) {
                    if (v & 0xF)
                        diag_.reportOnce(ReportKind::Unimplemented, this->name() + "ctcr",
                                         this->name() + " CTCR: counter mode is not modelled, it keeps timing");
                    ctcr_ = v & 0xF;
                }}},
        {0x74, held("PWMC", pwmc_, 0xF)},
    });
    refresh();
}

// Counts per cycle: up to and including the smallest match value that resets;
// then the counting as a plain periodic function of time. A counter past a
// newly written reset value is taken as cycling already (the real one runs to
// its wrap first). The level and high-time queries come many times between
// register writes, so both are kept until the next change.
void Timer::refresh()
{
    // 0 stands for no reset on match. It cannot be confused with a real cycle, as a match value of
    // 0 already gives a cycle of 1 count, and 99 gives 100. The 64-bit 1 keeps a match value of
    // 0xFFFFFFFF from overflowing.
    resetCycle_ = 0;
    for (int n = 0; n < 4; ++n)
        if (mcr_ >> (3 * n + 1) & 1)
            resetCycle_ = resetCycle_ ? std::min<uint64_t>(resetCycle_, mr_[n] + 1ull) : mr_[n] + 1ull;
    Ticks perCount = cycleAt_ * (Ticks(pr_) + 1);
    uint64_t counts = resetCycle_ && base_ < resetCycle_ ? resetCycle_ : wrap_;
    // The origin is the moment count 0 would have begun. With anchor 1000, period 10, PR 1,
    // prescale count 1 and base 3, a count lasts 20 ticks and the origin is 1000 - 10 - 60 = 930;
    // at 1000, 70 / 20 gives count 3 again. The origin may fall before time 0: unsigned arithmetic
    // wraps, and t - origin still comes out right.
    phase_ = {anchor_ - basePc_ * cycleAt_ - base_ * perCount, perCount, counts};
}

uint32_t Timer::counter() const
{
    if (!running())
        return base_;
    uint64_t prescaled = basePc_ + (clock_.now() - anchor_) / cycleAt_;
    uint64_t v = base_ + prescaled / (uint64_t(pr_) + 1);
    uint64_t resetCycle = cycleCounts();
    if (resetCycle && base_ < resetCycle)
        return uint32_t(v % resetCycle);
    // A base at or past the reset count first runs up to the wrap, and the count from there on is
    // taken within the reset cycle.
    if (v < wrap_)
        return uint32_t(v);
    return uint32_t((v - wrap_) % (resetCycle ? resetCycle : wrap_));
}

uint32_t Timer::prescaleCount() const
{
    if (!running())
        return basePc_;
    return uint32_t((basePc_ + (clock_.now() - anchor_) / cycleAt_) % (uint64_t(pr_) + 1));
}

Ticks Timer::timeAtOrAbove(uint64_t threshold, Ticks from, Ticks to) const
{
    from = std::max(from, anchor_);
    if (to <= from)
        return 0;
    const Phase& ph = phase();
    if (threshold >= ph.cycle)
        return 0;
    Ticks period = ph.cycle * ph.perCount, low = threshold * ph.perCount;
    // high(t) is the total time at or above the threshold from the origin to t, so the difference
    // of two values gives any span without walking the cycles. With a period of 1000 and low 250,
    // high(1500) is 750 + 250 = 1000 and high(300) is 50: 950 ticks between them.
    auto high = [&](Ticks t) {
        Ticks x = t - ph.origin;
        return x / period * (period - low) + (x % period > low ? x % period - low : 0);
    };
    return high(to) - high(from);
}

bool Timer::output(int channel) const
{
    // The order matters: a channel without PWM shows its EMR bit, a stopped PWM channel its held
    // level, a latched one its forced level, and only then does the count decide.
    if (!pwm(channel))
        return emr_ >> channel & 1;
    if (!running())
        return held_ >> channel & 1;
    if (latched(channel, clock_.now()))
        return forcedHigh_ >> channel & 1;
    return counter() >= threshold(channel);
}

uint32_t Timer::outputs() const
{
    uint32_t levels = 0;
    for (int n = 0; n < 4; ++n)
        levels |= uint32_t(output(n)) << n;
    return levels;
}

// A running PWM output at `t`, no earlier than the last change of settings.
bool Timer::levelAt(int channel, Ticks t) const
{
    if (latched(channel, t))
        return forcedHigh_ >> channel & 1;
    const Phase& ph = phase();
    if (threshold(channel) >= ph.cycle)
        return false;
    Ticks period = ph.cycle * ph.perCount;
    return (t - ph.origin) % period >= threshold(channel) * ph.perCount;
}

void Timer::levels(int channel, Ticks from, Ticks to, const std::function<void(Ticks, bool)>& level) const
{
    if (!running() || !pwm(channel)) {
        level(from, output(channel));
        return;
    }
    // The phase holds from the anchor on, so an earlier `from` is given the level found at the
    // anchor.
    Ticks t0 = std::max(from, anchor_);
    bool now = levelAt(channel, t0);
    level(from, now);
    const Phase& ph = phase();
    Ticks period = ph.cycle * ph.perCount, rise = Ticks(threshold(channel)) * ph.perCount;
    // Starts at the cycle that contains t0 and tries its two possible edges, the rise and the
    // cycle end. Comparing levels drops the edges where nothing changes, such as a match value of
    // 0 or an output still latched.
    for (Ticks c = ph.origin + (t0 - ph.origin) / period * period; c < to; c += period)
        for (Ticks at : {c + rise, c + period})
            if (at > t0 && at < to && levelAt(channel, at) != now) {
                now = !now;
                level(at, now);
            }
}

Timer::Windows::Windows(const Timer& timer, int channel, Ticks from, Ticks span)
    : timer_(&timer), channel_(channel), from_(from), span_(span)
{
    // The cycle figures are copied but the timer is kept by pointer, so the timer must outlive
    // this object, and the windows must be made anew after a change of settings.
    const Phase& ph = timer.phase();
    periodic_ = timer.drivesPwm(channel);
    constant_ = periodic_ ? 0 : timer.highTime(channel, from, from + span);
    exactUntil_ = periodic_ ? std::max(timer.latchUntil_, timer.anchor_) : 0;
    origin_ = ph.origin;
    period_ = ph.cycle * ph.perCount;
    // A match value past the cycle is never reached: low all the cycle.
    low_ = timer.threshold(channel) < ph.cycle ? timer.threshold(channel) * ph.perCount : period_;
}

Timer::Windows Timer::Windows::fixed(bool high, Ticks from, Ticks span)
{
    Windows w;
    w.from_ = from;
    w.span_ = span;
    w.constant_ = high ? span : 0;
    return w;
}

Ticks Timer::Windows::steadyHigh() const
{
    if (!periodic_)
        return constant_;
    if (low_ == 0)
        return span_;
    return low_ >= period_ ? 0 : kVaries;
}

// A window of a latched output, or one before the count's anchor, as
// highTime gives it; else the first periodic one, which finds its place in the cycle.
Ticks Timer::Windows::first(Ticks from)
{
    if (from < exactUntil_)
        return timer_->highTime(channel_, from, from + span_);
    // The only division: from here advance() carries into_ along. With period 1000, low 250, span
    // 300 and into_ 900, the window ends at 200 of the next cycle, and 750 + 0 - 650 gives 100
    // high ticks.
    into_ = (from - origin_) % period_;
    ready_ = true;
    return advance();
}

Ticks Timer::allHighTime(uint32_t channels, Ticks from, Ticks to) const
{
    if (to <= from)
        return 0;
    uint32_t pwmSet = 0;
    for (int n = 0; n < 4; ++n) {
        // A steady output that is high puts no limit on the result and is left out; a single low
        // one makes it 0.
        if (!(channels >> n & 1))
            continue;
        if (running() && pwm(n))
            pwmSet |= 1u << n;
        else if (!output(n))
            return 0;
    }
    if (!pwmSet)
        return to - from;
    // PWM outputs rise at their own match values but fall together at the cycle end, so all are
    // high from the largest value on. Values 20 and 60 in a cycle of 100 overlap for 40 counts.
    auto highest = [this](uint32_t set) {
        uint32_t t = 0;
        for (int n = 0; n < 4; ++n)
            if (set >> n & 1)
                t = std::max(t, threshold(n));
        return t;
    };
    Ticks total = 0;
    from = std::max(from, anchor_);
    // Up to latchUntil_ the forced levels rule: one forced low leaves no common high time, while
    // those forced high drop out and the free ones decide. The rest of the span follows the match
    // values alone.
    if (from < latchUntil_ && from < to) {
        Ticks end = std::min(to, latchUntil_);
        uint32_t free = pwmSet & ~forcedHigh_ & ~forcedLow_;
        if (!(pwmSet & forcedLow_))
            total += free ? timeAtOrAbove(highest(free), from, end) : end - from;
        from = end;
    }
    return total + timeAtOrAbove(highest(pwmSet), from, to);
}

void Timer::settle()
{
    if (running()) {
        Ticks cycle = cycleAt_;
        Ticks clocks = (clock_.now() - anchor_) / cycle;
        // Read before basePc_ and base_ are overwritten, because counter() works from both.
        uint32_t count = counter();
        uint64_t prescaled = basePc_ + clocks;
        basePc_ = uint32_t(prescaled % (uint64_t(pr_) + 1));
        base_ = count;
        // Moves by whole clocks only, so the started clock is not lost: anchor 1000, period 10 and
        // time 1057 give anchor 1050.
        anchor_ += clocks * cycle;
    } else {
        anchor_ = clock_.now();
    }
    // Fetched last, so the time already elapsed is counted at the old period.
    cycleAt_ = cycle_();
}

void Timer::modify(const std::function<void()>& change)
{
    // Comes before everything else, so that the listener can still ask about the past under the
    // old settings.
    if (onOutputsChanging)
        onOutputsChanging();
    bool wasRunning = running();
    uint32_t before = outputs();
    settle();
    change();
    if (running() && !wasRunning)
        anchor_ = clock_.now();
    if (wasRunning && !running())
        held_ = before;
    if (tcr_ & kReset)
        held_ = 0;
    // relatch() and armMatch() both read the phase, so it has to be rebuilt first.
    refresh();
    relatch(before);
    armMatch();
}

void Timer::retime()
{
    // The levels are taken under the old period. cycle_ must already return the new one, since
    // settle() fetches it.
    uint32_t before = outputs();
    settle();
    refresh();
    relatch(before);
    armMatch();
}

// Whatever the change, each running PWM output keeps its level to the end of
// the cycle: a high one stays high, a low one whose match value the count has
// reached already stays low.
void Timer::relatch(uint32_t before)
{
    forcedHigh_ = forcedLow_ = 0;
    latchUntil_ = 0;
    if (!running())
        return;
    const Phase& ph = phase();
    Ticks period = ph.cycle * ph.perCount, now = clock_.now();
    latchUntil_ = ph.origin + ((now - ph.origin) / period + 1) * period;
    uint32_t count = counter();
    // Bits are set for channels without PWM too; they do no harm there, as output() tests PWM
    // first. A channel just switched to PWM while the counter runs thus keeps a high EMR level to
    // the end of the cycle.
    for (int n = 0; n < 4; ++n) {
        if (before >> n & 1)
            forcedHigh_ |= 1u << n;
        else if (threshold(n) <= count)
            forcedLow_ |= 1u << n;
    }
}

void Timer::armMatch()
{
    clock_.cancel(matchEvent_);
    if (!running())
        return;
    const Phase& ph = phase();
    Ticks period = ph.cycle * ph.perCount, x = clock_.now() - ph.origin;
    Ticks next = UINT64_MAX;
    for (int n = 0; n < 4; ++n) {
        if (!(mcr_ >> (3 * n) & 1) || mr_[n] >= ph.cycle)
            continue;
        // The match in the current cycle, or in the next if it is not strictly ahead. With period
        // 1000, 10 ticks per count, match value 25 and x 1250, the match is now, so 2250 is taken;
        // otherwise matched() would re-arm for the same instant without end.
        Ticks at = x / period * period + mr_[n] * ph.perCount;
        if (at <= x)
            at += period;
        next = std::min(next, at);
    }
    if (next != UINT64_MAX)
        clock_.schedule(matchEvent_, ph.origin + next);
}

void Timer::matched()
{
    uint32_t count = counter();
    // One event serves all channels, so equal match values set their flags together.
    for (int n = 0; n < 4; ++n)
        if ((mcr_ >> (3 * n) & 1) && mr_[n] == count)
            ir_ |= 1u << n;
    updateLine();
    armMatch();
}

void Timer::capture(bool rising)
{
    // CCR bit 0 enables rising edges, bit 1 falling ones; the count is captured even when bit 2
    // leaves the interrupt off.
    if (!(ccr_ & (rising ? 1 : 2)))
        return;
    cr0_ = counter();
    if (ccr_ & 4) {
        ir_ |= kCaptureFlag;
        updateLine();
    }
}

void Timer::updateLine()
{
    bool line = ir_ != 0;
    // Only a change is passed on, so a further flag on a line that is already high makes no new
    // call.
    if (line != line_) {
        line_ = line;
        if (onInterrupt)
            onInterrupt(line);
    }
}

}  // namespace sim
