// Clock set-up of the Mirel target: the fixed clock settings, SystemInit and
// the SystemCoreClock bookkeeping. The watchdog oscillator is never set up
// and no fixed memory remap is configured.
#include "system_Mirel.h"

#include "Mirel.h"

namespace {

constexpr uint32_t SYSOSCCTRL_Val = 0x00000000;
constexpr uint32_t SYSPLLCLKSEL_Val = 0x00000001;   // PLL input: system oscillator
constexpr uint32_t SYSPLLCTRL_Val = 0x00000022;     // multiply by 3
constexpr uint32_t MAINCLKSEL_Val = 0x00000003;     // main clock: PLL output
constexpr uint32_t SYSAHBCLKDIV_Val = 0x00000001;
constexpr uint32_t AHBCLKCTRL_Val = 0x0001005F;
constexpr uint32_t SSP0CLKDIV_Val = 0x00000001;
constexpr uint32_t UARTCLKDIV_Val = 0x00000001;
constexpr uint32_t SSP1CLKDIV_Val = 0x00000001;
constexpr uint32_t WDTOSC_SETUP = 0;
constexpr uint32_t MEMMAP_SETUP = 0;

constexpr uint32_t __XTAL = 12000000UL;
constexpr uint32_t __SYS_OSC_CLK = __XTAL;
constexpr uint32_t __IRC_OSC_CLK = 12000000UL;
constexpr uint32_t __SYSTEM_CLOCK =
    __SYS_OSC_CLK * ((SYSPLLCTRL_Val & 0x1FU) + 1U) / SYSAHBCLKDIV_Val;

static_assert(WDTOSC_SETUP == 0 && MEMMAP_SETUP == 0,
              "SystemInit only knows the reset watchdog oscillator and no fixed remap");
static_assert(__SYSTEM_CLOCK == 36000000UL);

constexpr uint32_t PDRUNCFG_SYSOSC = 1UL << 5;
constexpr uint32_t PDRUNCFG_SYSPLL = 1UL << 7;
constexpr uint32_t SYSPLLCTRL_BYPASS = 0x180;

// Watchdog oscillator frequency by WDTOSCCTRL bits 8-5, in steps of 100 kHz:
// a byte an entry instead of a word.
constexpr uint32_t WDT_OSC_STEP_HZ = 100000;
constexpr uint8_t WDT_OSC_STEPS[16] = {4, 5, 8, 11, 14, 16, 18, 20, 22, 24, 26, 27, 29, 31, 32, 34};

// Frequency selected by SYSPLLCLKSEL; 0 for the selection that has no source.
uint32_t pll_input_hz(uint32_t wdt_osc)
{
    switch (SYSCON->SYSPLLCLKSEL & 0x3U) {
    case 0:
        return __IRC_OSC_CLK;
    case 1:
        return __SYS_OSC_CLK;
    case 2:
        return wdt_osc;
    default:
        return 0U;
    }
}

}  // namespace

extern "C" {

extern void (*const g_pfnVectors[])(void);

uint32_t SystemCoreClock = __SYSTEM_CLOCK;

void SystemCoreClockUpdate(void)
{
    const uint32_t wdt_hz = WDT_OSC_STEPS[(SYSCON->WDTOSCCTRL >> 5) & 0xFU] * WDT_OSC_STEP_HZ;
    const uint32_t wdt_div = ((SYSCON->WDTOSCCTRL & 0x1FU) << 1) + 2U;
    const uint32_t wdt_osc = wdt_hz / wdt_div;

    switch (SYSCON->MAINCLKSEL & 0x3U) {
    case 0:
        SystemCoreClock = __IRC_OSC_CLK;
        break;
    case 1:
        SystemCoreClock = pll_input_hz(wdt_osc);
        break;
    case 2:
        SystemCoreClock = wdt_osc;
        break;
    default: {
        const uint32_t pll_in = pll_input_hz(wdt_osc);
        if (pll_in == 0U) {
            SystemCoreClock = 0U;
        } else if ((SYSCON->SYSPLLCTRL & SYSPLLCTRL_BYPASS) != 0U) {
            SystemCoreClock = pll_in;
        } else {
            SystemCoreClock = pll_in * ((SYSCON->SYSPLLCTRL & 0x1FU) + 1U);
        }
        break;
    }
    }

    SystemCoreClock = SystemCoreClock / SYSCON->SYSAHBCLKDIV;
    SYSCON->SYSTCKCAL = SystemCoreClock / 100U - 1U;
}

// A new clock source is taken on a 0-to-1 edge of its update register.
static void takeClockSource(volatile uint32_t& update)
{
    update = 1U;
    update = 0U;
    update = 1U;
    while ((update & 0x1U) == 0U) {
    }
}

void SystemInit(void)
{
    // Only the link knows where the table lies: keep the test at run time.
    uintptr_t table = reinterpret_cast<uintptr_t>(g_pfnVectors);
    __asm volatile("" : "+r"(table));
    if (table != 0U) {
        SYSCON->SYSMEMREMAP = (SYSCON->SYSMEMREMAP & ~0x3UL) | 0x1UL;
    }

    SYSCON->PDRUNCFG = SYSCON->PDRUNCFG & ~PDRUNCFG_SYSOSC;
    SYSCON->SYSOSCCTRL = SYSOSCCTRL_Val;
    // Let the system oscillator settle before the PLL takes it.
    for (uint32_t i = 0; i < 200U; i++) {
        __asm volatile("nop" ::: "memory");
    }

    SYSCON->SYSPLLCLKSEL = SYSPLLCLKSEL_Val;
    takeClockSource(SYSCON->SYSPLLCLKUEN);
    SYSCON->SYSPLLCTRL = SYSPLLCTRL_Val;
    SYSCON->PDRUNCFG = SYSCON->PDRUNCFG & ~PDRUNCFG_SYSPLL;
    while ((SYSCON->SYSPLLSTAT & 0x1U) == 0U) {
    }

    SYSCON->MAINCLKSEL = MAINCLKSEL_Val;
    takeClockSource(SYSCON->MAINCLKUEN);

    SYSCON->SYSAHBCLKDIV = SYSAHBCLKDIV_Val;
    // A plain write: peripheral drivers turn their own clocks on later.
    SYSCON->SYSAHBCLKCTRL = AHBCLKCTRL_Val;
    SYSCON->SSP0CLKDIV = SSP0CLKDIV_Val;
    SYSCON->UARTCLKDIV = UARTCLKDIV_Val;
    SYSCON->SSP1CLKDIV = SSP1CLKDIV_Val;

    SystemCoreClockUpdate();
}
}
