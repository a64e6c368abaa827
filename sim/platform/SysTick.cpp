/*
 * Models the down-counter without ticking it: while counting, the value is worked out from the
 * time of the next underflow, and a single clock event marks that moment. Each underflow sets the
 * flag, pends the exception if asked and starts the next period through start, which also serves
 * VAL writes and changes of the enable bits.
 */
#include "platform/SysTick.h"

namespace sim {

SysTick::SysTick(Clock& clock, Diagnostics& diagnostics, Exceptions& exceptions, std::function<Ticks()> cycle,
                 std::function<uint32_t()> calib)
    : Peripheral("SysTick"), clock_(clock), diag_(diagnostics), exc_(exceptions), cycle_(std::move(cycle)),
      underflowEvent_([this] { underflow(); })
{
    define({
        {0x0, {"CTRL",
               [this] {
                   // Reading clears the count flag, so the value is copied first and a flag is
                   // seen by one read only.
                   uint32_t v = ctrl_;
                   ctrl_ &= ~kCountFlag;
                   return v;
               },
               [this](uint32_t v) { writeCtrl(v); }}},
        {0x4, {"LOAD", [this] { return load_; }, [this](uint32_t v) { load_ = v & 0xFFFFFF; }}},
        {0x8, {"VAL", [this] { return value(); },
               [this](uint32_t) {
                   ctrl_ &= ~kCountFlag;
                   start(0);
               }}},
        {0xC, readOnly("CALIB", std::move(calib))},
    });
}

// At the instant of a reload the count still reads 0; the reload is one cycle on.
uint32_t SysTick::value() const
{
    if (!counting())
        return frozen_;
    Ticks left = underflowAt_ > clock_.now() ? (underflowAt_ - clock_.now()) / cycle_() : 0;
    return left == reloadCounts_ ? 0 : uint32_t(left);
}

// Counting resumes from `from`; from 0 the next cycle reloads without an underflow.
void SysTick::start(uint32_t from)
{
    frozen_ = from;
    // Without this, an underflow scheduled earlier would still fire after a stop or restart.
    clock_.cancel(underflowEvent_);
    if (!counting())
        return;
    // From 0, one cycle goes to the reload and LOAD cycles to the countdown: LOAD 99 gives a
    // period of 100 cycles.
    Ticks counts = from ? from : Ticks(load_) + 1;
    reloadCounts_ = from ? 0 : counts;
    underflowAt_ = clock_.now() + counts * cycle_();
    // With LOAD 0 the counter stays at 0 and never underflows, so no event is needed.
    if (load_ || from)
        clock_.schedule(underflowEvent_, underflowAt_);
}

void SysTick::underflow()
{
    ctrl_ |= kCountFlag;
    if (ctrl_ & kTickInt)
        exc_.pend(Exceptions::kSysTick);
    start(0);
}

void SysTick::writeCtrl(uint32_t v)
{
    // Taken before ctrl_ changes, because value() depends on the enable bits; a stop then freezes
    // this count and a later start resumes from it.
    uint32_t current = value();
    bool wasCounting = counting();
    ctrl_ = (ctrl_ & kCountFlag) | (v & (kEnable | kTickInt | kClkSource));
    if ((ctrl_ & kEnable) && !(ctrl_ & kClkSource))
        diag_.reportOnce(ReportKind::Unimplemented, "systick-ref",
                         "SysTick enabled with CLKSOURCE 0, a reference clock this chip does not document: it stands still");
    if (counting() != wasCounting)
        start(current);
}

void SysTick::retime()
{
    if (counting())
        start(value());
}

}  // namespace sim
