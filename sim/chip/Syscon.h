// System control: oscillators, the system PLL with its lock time, the main clock
// and PLL input selections with their update-enable strobes, the AHB clock divider
// and clock gates (SYSAHBCLKCTRL), the peripheral clock dividers and SYSTCKCAL,
// and the reset control (PRESETCTRL): 0 at reset, so the blocks it controls
// (SSP0 bit 0, I2C bit 1, SSP1 bit 2) are held in reset until the firmware
// sets their bits; clearing a bit puts the block back into reset.
//
// Not modelled: the watchdog and ADC clocks, brown-out and deep-sleep
// configuration. The board has no model of the blocks behind PRESETCTRL bits
// 0, 2 and 3: those bits are stored only.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Peripheral.h"

#include <functional>

namespace sim {

class Syscon : public Peripheral {
public:
    static constexpr uint32_t kIrcHz = 12'000'000;
    static constexpr uint32_t kSysOscHz = 12'000'000;   // the board's crystal
    static constexpr double kPllLockSeconds = 100e-6;

    Syscon(Clock& clock, Diagnostics& diagnostics);

    uint32_t coreHz() const { return coreHz_; }
    static constexpr int kI2cResetBit = 1;

    bool clockEnabled(int bit) const { return ahbClkCtrl_ & (1u << bit); }
    bool heldInReset(int bit) const { return !(presetCtrl_ & (1u << bit)); }
    bool pllLocked() const;
    uint32_t systckcal() const { return systckcal_; }
    // The UART's clock: the main clock through UARTCLKDIV, 0 while that is 0.
    uint32_t uartClockHz() const { return uartClkDiv_ ? mainClockHz() / uartClkDiv_ : 0; }

    std::function<void(uint32_t hz)> onCoreClockChange;
    // A PRESETCTRL bit went to 0: the block behind it returns to its reset state.
    std::function<void(int bit)> onResetAsserted;

    void serialize(Archive& a) override;

private:
    uint32_t wdtOscHz() const;
    uint32_t pllInputHz() const;
    uint32_t mainClockHz() const;
    void relockPll();
    void updateCoreClock();
    Register strobe(const char* name, uint32_t& reg, uint32_t& latched, uint32_t& source, bool pllInput);

    Clock& clock_;
    Diagnostics& diag_;
    uint32_t sysMemRemap_ = 2, presetCtrl_ = 0, sysPllCtrl_ = 0, sysOscCtrl_ = 0, wdtOscCtrl_ = 0xA0;
    uint32_t sysPllClkSel_ = 0, sysPllClkUen_ = 0, mainClkSel_ = 0, mainClkUen_ = 0;
    uint32_t sysAhbClkDiv_ = 1, ahbClkCtrl_ = 0x5F, ssp0ClkDiv_ = 0, uartClkDiv_ = 0, ssp1ClkDiv_ = 0;
    uint32_t systckcal_ = 0, pdRunCfg_ = 0xEDF0;
    uint32_t pllSource_ = 0, mainSource_ = 0;   // selections as latched by the strobes
    Ticks pllLockAt_ = UINT64_MAX;
    uint32_t coreHz_ = kIrcHz;
};

}  // namespace sim
