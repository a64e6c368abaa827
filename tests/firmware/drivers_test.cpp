// GPIO and bridge timer drivers on the image.
#include "MotorBoard.h"

namespace {

using fixture::kGpio2, fixture::kIocon;

// GPIO offsets count from the port's base, timer offsets from the timer's.
constexpr uint32_t kDir = 0x8000, kIs = 0x8004, kIbe = 0x8008, kIev = 0x800C;
constexpr uint32_t kIr = 0x00, kTcr = 0x04, kMcr = 0x14, kMr0 = 0x18, kEmr = 0x3C, kPwmc = 0x74;

class Drivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run stops on entry to main, before main's own code, so the fixture makes the
        // GPIOInit call itself.
        ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
        board.holdMainLine(true);
        board.call("GPIOInit");
    }
    std::vector<sim::Access> writesDuring(const std::string& fn, const std::vector<uint32_t>& args)
    {
        // Clearing first keeps accesses of earlier calls out; the result is returned by value, so
        // later tracing leaves it alone. It can hold reads too, hence the checks of `write` in the
        // tests.
        board.bus().clearTrace();
        board.bus().setTracing(true);
        board.call(fn, args);
        board.bus().setTracing(false);
        return board.bus().trace();
    }
    // Match registers are consecutive words: MR3 is at 0x18 + 12 = 0x24.
    uint32_t mr(sim::Board::TimerId id, int n) { return board.read32(fixture::timerBase(id) + kMr0 + 4 * n); }
    uint32_t reg(sim::Board::TimerId id, uint32_t offset) { return board.read32(fixture::timerBase(id) + offset); }

    sim::Board board{ROTORFW_ELF};
};

TEST_F(Drivers, SetValueIsOneMaskedWriteOfBitZero)
{
    board.call("GPIOSetDir", {2, 3, 1});
    board.call("GPIOSetDir", {2, 4, 1});
    // Pin 4 goes high first, so that a write for pin 3 that disturbed its neighbour would show.
    board.call("GPIOSetValue", {2, 4, 1});
    std::vector<sim::Access> trace = writesDuring("GPIOSetValue", {2, 3, 1});
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_TRUE(trace[0].write);
    // The address carries the pin mask, shifted left by two: pin 3 gives (1 << 3) << 2 = 0x20.
    EXPECT_EQ(trace[0].address, kGpio2 + 0x20);
    EXPECT_EQ(trace[0].value, 0x8u);
    EXPECT_TRUE(board.gpio(2).level(3));
    EXPECT_TRUE(board.gpio(2).level(4));
    // 2 is non-zero but has bit 0 clear, so a plain non-zero test in the driver would leave the
    // pin high.
    board.call("GPIOSetValue", {2, 3, 2});
    EXPECT_FALSE(board.gpio(2).level(3)) << "bit 0 of the value counts";
    EXPECT_TRUE(board.gpio(2).level(4));
}

TEST_F(Drivers, SetInterruptTable)
{
    struct Case {
        uint32_t pin, sense, single, event;
        uint32_t isBefore, ibeBefore, ievBefore;
        uint32_t is, ibe, iev;
    };
    // The values before are the opposite of those expected, so a call that writes nothing fails.
    // The exception is IBE in the level row: it starts at 1 with `single` 0, and staying 1 shows
    // that it was not touched.
    const Case cases[] = {
        {0, 0, 1, 1, 1, 0, 0, 0, 1, 1},   // Hall lines: both edges
        {6, 0, 0, 0, 1, 1, 1, 0, 0, 0},   // keys: falling edge
        {5, 1, 0, 0, 0, 1, 1, 1, 1, 0},   // level: IBE left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pin " + std::to_string(c.pin));
        uint32_t m = 1u << c.pin;
        // Whole registers are written and compared, so a bit changed for another pin fails as
        // well.
        board.write32(kGpio2 + kIs, c.isBefore * m);
        board.write32(kGpio2 + kIbe, c.ibeBefore * m);
        board.write32(kGpio2 + kIev, c.ievBefore * m);
        board.call("GPIOSetInterrupt", {2, c.pin, c.sense, c.single, c.event});
        EXPECT_EQ(board.read32(kGpio2 + kIs), c.is * m);
        EXPECT_EQ(board.read32(kGpio2 + kIbe), c.ibe * m);
        EXPECT_EQ(board.read32(kGpio2 + kIev), c.iev * m);
    }
}

TEST_F(Drivers, PortNumbersBeyond3ChangeNoInterruptRegister)
{
    for (const char* fn : {"GPIOSetInterrupt", "GPIOIntEnable"}) {
        SCOPED_TRACE(fn);
        // Reads are allowed; a write to any traced register fails.
        for (const sim::Access& a : writesDuring(fn, {4, 0, 0, 1, 1}))
            EXPECT_FALSE(a.write) << a.reg;
    }
}

TEST_F(Drivers, MotorInitLeavesTheBridgeTimersRunningWithAllGatesOff)
{
    using T = sim::Board::TimerId;
    board.call("vBLDC_Init", {board.address("Motor")});
    struct Row {
        T id;
        uint32_t emr, pwmc, mcr, mr[4];
    };
    // The period of 1800 sits in MR0 for TMR32B0 and in MR3 for the others, and MCR resets the
    // counter on that match: bit 1 for MR0, bit 10 for MR3. The two matches at 0xFFFF in each row
    // lie beyond the period, so the counter never reaches them and those gates stay off.
    const Row rows[] = {
        {T::TMR32B0, 0x65D, 0x0D, 0x002, {1800, 900, 0xFFFF, 0xFFFF}},
        {T::TMR16B0, 0x55B, 0x0B, 0x400, {0xFFFF, 0xFFFF, 900, 1800}},
        {T::TMR32B1, 0x59B, 0x0B, 0x400, {0xFFFF, 0xFFFF, 900, 1800}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(board.timer(r.id).name());
        EXPECT_EQ(reg(r.id, kEmr), r.emr);
        EXPECT_EQ(reg(r.id, kPwmc), r.pwmc);
        EXPECT_EQ(reg(r.id, kMcr), r.mcr);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(mr(r.id, n), r.mr[n]) << "MR" << n;
        EXPECT_EQ(reg(r.id, kTcr), 1u);
    }
    // Only bits 7, 9 and 10 are compared; other clocks may be on or off.
    EXPECT_EQ(board.read32(fixture::kSysAhbClkCtrl) & 0x680, 0x680u);
    EXPECT_TRUE(board.exceptions().enabled(16));
    struct Pin {
        uint32_t offset, function;
    };
    // The mask keeps the function field and ignores the pin's other settings.
    for (Pin p : {Pin{0x10, 2}, Pin{0x74, 3}, Pin{0x60, 2}, Pin{0x64, 2}, Pin{0x7C, 3}, Pin{0x80, 3}})
        EXPECT_EQ(board.read32(kIocon + p.offset) & 7, p.function) << "IOCON +" << p.offset;
    EXPECT_TRUE(board.bridge().shootThroughs().empty());
    EXPECT_EQ(fixture::motor(board, "sp"), 3000u);
    EXPECT_EQ(fixture::motor(board, "max_mv"), 1620u);
    EXPECT_EQ(fixture::motor(board, "RampingUp"), 1u);
    EXPECT_EQ(fixture::motor(board, "Direction"), 1u);
}

TEST_F(Drivers, PwmSetUpRoutesOnlyTheEnabledMatchPinsAndLeavesTheCounterStopped)
{
    using T = sim::Board::TimerId;
    // Read before the calls, because the test asks only that these pins stay as they were. Mask 3
    // leaves out match 2, and 13 (binary 1101) leaves out match 1.
    uint32_t swclk = board.read32(kIocon + 0x68), pio17 = board.read32(kIocon + 0xA8);
    board.call("init_timer16PWM", {0, 1800, 3, 0});
    EXPECT_EQ(board.read32(kIocon + 0x68), swclk);
    EXPECT_EQ(reg(T::TMR16B0, kEmr), 0x55Bu);
    EXPECT_EQ(reg(T::TMR16B0, kPwmc), 0x0Bu);
    EXPECT_EQ(reg(T::TMR16B0, kMcr), 0x400u);
    // Set-up alone does not start the counter; after vBLDC_Init the same register reads 1.
    EXPECT_EQ(reg(T::TMR16B0, kTcr), 0u);
    EXPECT_TRUE(board.exceptions().enabled(16));

    board.call("init_timer32PWM", {0, 1801, 13});
    EXPECT_EQ(board.read32(kIocon + 0xA8), pio17);
    EXPECT_EQ(mr(T::TMR32B0, 0), 1801u);
    EXPECT_EQ(mr(T::TMR32B0, 3), 1801u);
    // 1801 / 2 = 900 in integer arithmetic.
    EXPECT_EQ(mr(T::TMR32B0, 1), 900u) << "odd periods truncate";
    EXPECT_EQ(mr(T::TMR32B0, 2), 900u);
    EXPECT_EQ(reg(T::TMR32B0, kMcr), 2u);
    EXPECT_EQ(reg(T::TMR32B0, kIr), 0u);
}

}  // namespace
