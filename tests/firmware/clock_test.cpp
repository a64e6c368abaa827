// SystemCoreClockUpdate on the image: the core clock it derives from the clock registers.
#include "probe.h"

namespace {

using probe::kSyscon;

constexpr uint32_t kSysPllCtrl = kSyscon + 0x008, kWdtOscCtrl = kSyscon + 0x024, kSysPllClkSel = kSyscon + 0x040,
                   kMainClkSel = kSyscon + 0x070, kSysAhbClkDiv = kSyscon + 0x078, kSysTckCal = kSyscon + 0x154;

struct ClockCase {
    const char* what;
    uint32_t mainClkSel, sysPllClkSel, sysPllCtrl, wdtOscCtrl, ahbDiv;
    uint32_t expectedHz;
};

// The low five bits of sysPllCtrl plus one multiply the PLL input: 0x22 gives 12 MHz x 3 = 36 MHz.
// With 0x23 the factor is 4, and the watchdog oscillator's 250 kHz becomes 1 MHz. The table index
// in wdtOscCtrl starts at bit 5, so 0xA0 is index 5. An input selection of 3 counts as no clock
// and gives 0.
constexpr ClockCase kCases[] = {
    {"as SystemInit leaves it", 3, 1, 0x22, 0xA0, 1, 36'000'000},
    {"internal oscillator, whatever the PLL", 0, 3, 0x1F, 0xA0, 1, 12'000'000},
    {"watchdog oscillator index 5, divider 2", 2, 1, 0x22, 0xA0, 1, 800'000},
    {"PLL from the watchdog oscillator", 3, 2, 0x23, 0x20, 1, 1'000'000},
    {"PLL bypassed by bit 8", 3, 1, 0x122, 0xA0, 1, 12'000'000},
    {"PLL bypassed by bit 7", 3, 1, 0xA2, 0xA0, 1, 12'000'000},
    {"PLL input selection 3 through the PLL", 3, 3, 0x22, 0xA0, 1, 0},
    {"PLL input selection 3 directly", 1, 3, 0x22, 0xA0, 1, 0},
    {"PLL input as main clock", 1, 1, 0x22, 0xA0, 1, 12'000'000},
    {"AHB divider 2", 3, 1, 0x22, 0xA0, 2, 18'000'000},
    {"watchdog table index 0", 2, 1, 0x22, 0x00, 1, 200'000},
};

TEST(SystemCoreClockUpdate, DerivesTheCoreClockFromTheRegisters)
{
    for (const ClockCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new board for each row, so that neither the registers nor SystemCoreClock carry over
        // from the row before.
        sim::Board board(ROTORFW_ELF);
        probe::bootToMain(board);
        board.write32(kMainClkSel, c.mainClkSel);
        board.write32(kSysPllClkSel, c.sysPllClkSel);
        board.write32(kSysPllCtrl, c.sysPllCtrl);
        board.write32(kWdtOscCtrl, c.wdtOscCtrl);
        board.write32(kSysAhbClkDiv, c.ahbDiv);
        // Tracing starts after the set-up writes, so the last entry of the trace comes from the
        // call.
        board.bus().setTracing(true);
        board.call("SystemCoreClockUpdate");
        EXPECT_EQ(board.get<uint32_t>("SystemCoreClock"), c.expectedHz);
        const sim::Access& last = board.bus().trace().back();
        EXPECT_EQ(last.address, kSysTckCal);
        EXPECT_TRUE(last.write);
        // 36 MHz gives 359999; a clock of 0 wraps, and 0xFFFFFFFF is expected.
        EXPECT_EQ(last.value, c.expectedHz / 100 - 1) << "10 ms of core clocks, less one";
    }
}

}  // namespace
