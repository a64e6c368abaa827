// SysTick: a 24-bit down-counter on the core clock (CLKSOURCE 1). It reloads
// from LOAD on the cycle after it reaches 0, sets COUNTFLAG and, with TICKINT,
// pends its exception. A write to VAL clears it; a new LOAD takes effect at the
// next reload. CALIB reads the calibration value SYSCON holds. CLKSOURCE 0
// selects a reference clock, which none of this chip's documented clocks is:
// reported, and the counter stands still while it is selected.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Exceptions.h"
#include "platform/Peripheral.h"

#include <functional>

namespace sim {

class SysTick : public Peripheral {
public:
    // `cycle`: the current core clock period in ticks.
    SysTick(Clock& clock, Diagnostics& diagnostics, Exceptions& exceptions, std::function<Ticks()> cycle,
            std::function<uint32_t()> calib);

    // Keeps the count when the core clock changes speed.
    void retime();

    void serialize(Archive& a) override { a(ctrl_)(load_)(frozen_)(underflowAt_)(reloadCounts_)(underflowEvent_); }

private:
    static constexpr uint32_t kEnable = 1, kTickInt = 2, kClkSource = 4, kCountFlag = 1u << 16;

    bool counting() const { return (ctrl_ & (kEnable | kClkSource)) == (kEnable | kClkSource); }
    uint32_t value() const;
    void start(uint32_t from);
    void underflow();
    void writeCtrl(uint32_t v);

    Clock& clock_;
    Diagnostics& diag_;
    Exceptions& exc_;
    std::function<Ticks()> cycle_;
    Clock::Event underflowEvent_;
    uint32_t ctrl_ = 0;
    uint32_t load_ = 0;
    uint32_t frozen_ = 0;    // VAL while stopped
    Ticks underflowAt_ = 0;  // while counting: when VAL next reaches 0
    Ticks reloadCounts_ = 0; // the cycles from the last reload to the next 0 (LOAD + 1 then), 0 after a restart
};

}  // namespace sim
