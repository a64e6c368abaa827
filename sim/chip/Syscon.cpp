/*
 * Turns firmware writes to the system control registers into a core clock rate and block resets.
 * Writes to the AHB divider, the power-down register and the update strobes end in
 * updateCoreClock(), which works out the rate from the latched main source and passes a changed
 * one to onCoreClockChange. Source selections act through latched copies, so a selection must be
 * written before its strobe. PLL lock is not an event: relockPll() stores a time, and pllLocked()
 * compares it with the clock.
 */
#include "Syscon.h"

namespace sim {

namespace {

constexpr uint32_t kSysOscPowerDown = 1u << 5;
constexpr uint32_t kWdtOscPowerDown = 1u << 6;
constexpr uint32_t kPllPowerDown = 1u << 7;
constexpr uint32_t kPllBypass = 0x180;   // DIRECT or BYPASS: the input passes through

constexpr uint32_t kWdtOscTable[16] = {400'000,   500'000,   800'000,   1'100'000, 1'400'000, 1'600'000,
                                       1'800'000, 2'000'000, 2'200'000, 2'400'000, 2'600'000, 2'700'000,
                                       2'900'000, 3'100'000, 3'200'000, 3'400'000};

}  // namespace

Syscon::Syscon(Clock& clock, Diagnostics& diagnostics) : Peripheral("SYSCON"), clock_(clock), diag_(diagnostics)
{
    define({
        {0x000, plain("SYSMEMREMAP", sysMemRemap_, 3)},
        {0x004, {"PRESETCTRL", [this] { return presetCtrl_; },
                 [this](uint32_t v) {
                     // Bits that were 1 and are now written 0: from 0b0111, writing 0b0101 gives
                     // 0b0010, so onResetAsserted(1) is called. The new word is stored before the
                     // calls, so heldInReset() already answers true inside them.
                     uint32_t asserted = presetCtrl_ & ~v;
                     presetCtrl_ = v & 0xF;
                     for (int bit = 0; asserted >> bit; ++bit)
                         if (asserted >> bit & 1 && onResetAsserted)
                             onResetAsserted(bit);
                 }}},
        {0x008, {"SYSPLLCTRL", [this] { return sysPllCtrl_; },
                 [this](uint32_t v) {
                     sysPllCtrl_ = v & 0x1FF;
                     relockPll();
                 }}},
        {0x00C, readOnly("SYSPLLSTAT", [this] { return uint32_t(pllLocked()); })},
        {0x020, plain("SYSOSCCTRL", sysOscCtrl_, 3)},
        {0x024, plain("WDTOSCCTRL", wdtOscCtrl_, 0x1FF)},
        {0x040, plain("SYSPLLCLKSEL", sysPllClkSel_, 3)},
        {0x044, strobe("SYSPLLCLKUEN", sysPllClkUen_, pllSource_, sysPllClkSel_, true)},
        {0x070, plain("MAINCLKSEL", mainClkSel_, 3)},
        {0x074, strobe("MAINCLKUEN", mainClkUen_, mainSource_, mainClkSel_, false)},
        {0x078, {"SYSAHBCLKDIV", [this] { return sysAhbClkDiv_; },
                 [this](uint32_t v) {
                     sysAhbClkDiv_ = v & 0xFF;
                     updateCoreClock();
                 }}},
        {0x080, plain("SYSAHBCLKCTRL", ahbClkCtrl_, 0x1FFFF)},
        {0x094, plain("SSP0CLKDIV", ssp0ClkDiv_, 0xFF)},
        {0x098, plain("UARTCLKDIV", uartClkDiv_, 0xFF)},
        {0x09C, plain("SSP1CLKDIV", ssp1ClkDiv_, 0xFF)},
        {0x154, plain("SYSTCKCAL", systckcal_, 0x3FFFFFF)},
        {0x238, {"PDRUNCFG", [this] { return pdRunCfg_; },
                 [this](uint32_t v) {
                     // The old bit is kept because only a step from powered down to powered up
                     // starts a new lock time; a write that leaves the PLL running does not
                     // disturb its lock.
                     bool pllWasDown = pdRunCfg_ & kPllPowerDown;
                     pdRunCfg_ = (v & 0xFF) | 0xED00;
                     if (pllWasDown && !(pdRunCfg_ & kPllPowerDown))
                         relockPll();
                     updateCoreClock();
                 }}},
    });
}

// A selection takes effect when its update-enable register goes from 0 to 1;
// a new PLL input makes the PLL lock again.
Peripheral::Register Syscon::strobe(const char* name, uint32_t& reg, uint32_t& latched, uint32_t& source,
                                    bool pllInput)
{
    return {name, [&reg] { return reg; },
            [this, &reg, &latched, &source, pllInput](uint32_t v) {
                // The old value of the enable bit decides, so reg is stored last. A second write
                // of 1 latches nothing; the firmware has to write 0 in between.
                if ((v & 1) && !(reg & 1)) {
                    latched = source;
                    if (pllInput)
                        relockPll();
                    updateCoreClock();
                }
                reg = v & 1;
            }};
}

void Syscon::serialize(Archive& a)
{
    a(sysMemRemap_)(presetCtrl_)(sysPllCtrl_)(sysOscCtrl_)(wdtOscCtrl_)(sysPllClkSel_)(sysPllClkUen_)(mainClkSel_);
    a(mainClkUen_)(sysAhbClkDiv_)(ahbClkCtrl_)(ssp0ClkDiv_)(uartClkDiv_)(ssp1ClkDiv_)(systckcal_)(pdRunCfg_);
    a(pllSource_)(mainSource_)(pllLockAt_)(coreHz_);
}

// The power-down bit is tested as well as the time, since pllLockAt_ can still hold a past lock
// time after the PLL is powered down.
bool Syscon::pllLocked() const { return !(pdRunCfg_ & kPllPowerDown) && clock_.now() >= pllLockAt_; }

void Syscon::relockPll()
{
    pllLockAt_ = (pdRunCfg_ & kPllPowerDown) ? UINT64_MAX : clock_.now() + Clock::fromSeconds(kPllLockSeconds);
}

uint32_t Syscon::wdtOscHz() const
{
    if (pdRunCfg_ & kWdtOscPowerDown)
        return 0;
    // Bits 8:5 pick the base rate, bits 4:0 an even divider from 2 to 64. The start value 0xA0
    // picks entry 5, 1.6 MHz, and divides by 2: 800 kHz once the oscillator is powered.
    return kWdtOscTable[(wdtOscCtrl_ >> 5) & 0xF] / (((wdtOscCtrl_ & 0x1F) + 1) * 2);
}

uint32_t Syscon::pllInputHz() const
{
    switch (pllSource_) {
    case 0: return kIrcHz;
    case 1: return (pdRunCfg_ & kSysOscPowerDown) ? 0 : kSysOscHz;
    case 2: return wdtOscHz();
    default: return 0;
    }
}

uint32_t Syscon::mainClockHz() const
{
    switch (mainSource_) {
    case 0: return kIrcHz;
    case 1: return pllInputHz();
    case 2: return wdtOscHz();
    default:
        if (pdRunCfg_ & kPllPowerDown)
            return 0;
        if (sysPllCtrl_ & kPllBypass)
            return pllInputHz();
        // The low five bits hold the multiplier less one: 3 with a 12 MHz input gives 48 MHz.
        return pllInputHz() * ((sysPllCtrl_ & 0x1F) + 1);
    }
}

void Syscon::updateCoreClock()
{
    if (mainSource_ == 3 && !pllLocked() && !(pdRunCfg_ & kPllPowerDown))
        diag_.reportOnce(ReportKind::Board, "pll-unlocked", "main clock switched to the PLL before it locked");
    // A divider of 0 counts as a stopped clock and also avoids a division by zero.
    uint32_t hz = sysAhbClkDiv_ ? mainClockHz() / sysAhbClkDiv_ : 0;
    if (hz == coreHz_)
        return;
    if (hz == 0) {
        // coreHz_ stays as it was, so onCoreClockChange is never called with 0 and its receiver
        // can divide by the rate.
        diag_.report(ReportKind::Board, "core clock stopped by the clock set-up; keeping " +
                                            std::to_string(coreHz_) + " Hz");
        return;
    }
    // Stored before the call, so a callback that asks coreHz() gets the new rate.
    coreHz_ = hz;
    if (onCoreClockChange)
        onCoreClockChange(hz);
}

}  // namespace sim
