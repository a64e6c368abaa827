#include "platform/SysTick.h"

namespace sim {

SysTick::SysTick(Clock& clock, Exceptions& exceptions, std::function<Ticks()> cycle, std::function<uint32_t()> calib)
    : Peripheral("SysTick"), clock_(clock), exc_(exceptions), cycle_(std::move(cycle)),
      underflowEvent_([this] { underflow(); })
{
    define({
        {0x0, {"CTRL",
               [this] {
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

uint32_t SysTick::value() const
{
    if (!(ctrl_ & kEnable))
        return frozen_;
    Ticks left = underflowAt_ > clock_.now() ? underflowAt_ - clock_.now() : 0;
    return uint32_t((left / cycle_()) % (Ticks(load_) + 1));
}

// Counting resumes from `from`; from 0 the next cycle reloads without an underflow.
void SysTick::start(uint32_t from)
{
    frozen_ = from;
    clock_.cancel(underflowEvent_);
    if (!(ctrl_ & kEnable))
        return;
    Ticks counts = from ? from : Ticks(load_) + 1;
    underflowAt_ = clock_.now() + counts * cycle_();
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
    uint32_t current = value();
    bool wasRunning = ctrl_ & kEnable;
    ctrl_ = (ctrl_ & kCountFlag) | (v & (kEnable | kTickInt | kClkSource));
    if (bool(ctrl_ & kEnable) != wasRunning)
        start(current);
}

void SysTick::retime()
{
    if (ctrl_ & kEnable)
        start(value());
}

}  // namespace sim
