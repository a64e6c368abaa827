// The core's models on their own, with time stepped by hand.
#include "chip/Timer.h"
#include "platform/Bus.h"
#include "platform/Exceptions.h"
#include "platform/State.h"
#include "platform/SysTick.h"

#include <gtest/gtest.h>


namespace {

using sim::Exceptions;

// Priorities compare as on a Cortex-M: the lower value is the more urgent, and between equal
// values the lower exception number goes first.
TEST(Exceptions, TakesTheMostUrgentThenTheLowestNumber)
{
    Exceptions exc;
    exc.setEnabled(3, true);
    exc.setEnabled(5, true);
    exc.setPriority(Exceptions::kFirstIrq + 3, 2);
    exc.setPriority(Exceptions::kFirstIrq + 5, 1);
    exc.pend(Exceptions::kFirstIrq + 3);
    exc.pend(Exceptions::kFirstIrq + 5);
    EXPECT_EQ(exc.next(false), Exceptions::kFirstIrq + 5);
    // With both at priority 2 the tie falls to the number, so interrupt 3 now comes before
    // interrupt 5.
    exc.setPriority(Exceptions::kFirstIrq + 5, 2);
    EXPECT_EQ(exc.next(false), Exceptions::kFirstIrq + 3);
    // The result -1 means that nothing may be taken now, though both interrupts are still pending.
    EXPECT_EQ(exc.next(true), -1) << "PRIMASK holds configurable exceptions";
    // NMI has a fixed priority that PRIMASK does not mask, so it is found even with the mask set.
    exc.pend(Exceptions::kNmi);
    EXPECT_EQ(exc.next(true), Exceptions::kNmi);
}

TEST(Exceptions, PreemptsOnlyALessUrgentLevel)
{
    Exceptions exc;
    exc.setPriority(Exceptions::kPendSv, 1);
    exc.setPriority(Exceptions::kSysTick, 1);
    exc.activate(Exceptions::kPendSv);
    // At equal priority SysTick has to wait for the active PendSV; moving it from 1 to 0 makes it
    // more urgent and lets it preempt.
    exc.pend(Exceptions::kSysTick);
    EXPECT_EQ(exc.next(false), -1);
    exc.setPriority(Exceptions::kSysTick, 0);
    EXPECT_EQ(exc.next(false), Exceptions::kSysTick);
}

TEST(Exceptions, ALineStillHighPendsAgainAfterItsHandler)
{
    Exceptions exc;
    exc.setEnabled(15, true);
    exc.setLine(15, true);
    int n = exc.next(false);
    ASSERT_EQ(n, Exceptions::kFirstIrq + 15);
    exc.activate(n);
    // Activation takes the pending state away. deactivate() then looks at the line again, and as
    // it is still high the interrupt pends once more.
    EXPECT_FALSE(exc.pending(n));
    exc.deactivate(n);
    EXPECT_TRUE(exc.pending(n));
    exc.activate(n);
    // Dropping the line while the handler is active leaves nothing to pend again at the return.
    exc.setLine(15, false);
    exc.deactivate(n);
    EXPECT_FALSE(exc.pending(n));
}

// The active exceptions index the tables of every exception: a restored
// number outside them, or twice among them, refuses the state.
TEST(Exceptions, ARestoredActiveNumberOutsideTheTableIsRefused)
{
    Exceptions exc;
    exc.activate(Exceptions::kSysTick);
    // Activated last, this number is the one active() returns, and it fills the last four bytes of
    // the saved state, which the loop below overwrites.
    exc.activate(Exceptions::kFirstIrq + 3);
    sim::Clock clock;
    sim::Saver saver(clock);
    exc.serialize(saver);
    // One past the table, below it, the number of Reset, and a number that is in range but already
    // active below the last one.
    for (int bad : {Exceptions::kCount, -1, 1, Exceptions::kSysTick}) {
        std::vector<uint8_t> bytes = saver.bytes();
        // Counting from the end, i = 0 reaches end()[-4], the low byte. The index is made signed
        // first, since a size_t difference would wrap instead of going negative.
        for (size_t i = 0; i < sizeof bad; ++i)   // the last active number, little-endian
            bytes.end()[std::ptrdiff_t(i) - std::ptrdiff_t(sizeof bad)] = uint8_t(unsigned(bad) >> (8 * i));
        sim::Loader loader(clock, bytes);
        Exceptions restored;
        EXPECT_THROW(restored.serialize(loader), std::runtime_error) << bad;
    }
    // The untouched bytes must load, which shows that the refusals above come from the changed
    // number alone.
    sim::Loader loader(clock, saver.bytes());
    Exceptions restored;
    restored.serialize(loader);
    EXPECT_EQ(restored.active(), Exceptions::kFirstIrq + 3);
}

class SysTickModel : public ::testing::Test {
protected:
    // Clock ticks in one core cycle: 36 MHz times 20 makes 720 million ticks a second.
    static constexpr sim::Ticks kCycle = 20;   // 36 MHz

    // A read can have side effects, as on the chip: reading offset 0 clears COUNTFLAG. The result
    // is dereferenced unchecked, so pass only offsets the model has.
    uint32_t reg(uint32_t offset) { return *tick.read(offset); }
    // Steps are relative to the present time and add up: 1, 98 and 1 make one period of 100
    // cycles.
    void step(uint64_t cycles) { clock.runTo(clock.now() + cycles * kCycle); }

    // The order matters: the members below take references to the ones above, so the clock is
    // built first and destroyed last.
    sim::Clock clock;
    sim::Diagnostics diag{clock};
    Exceptions exc;
    sim::SysTick tick{clock, diag, exc, [] { return kCycle; }, [] { return 0u; }};
};

TEST_F(SysTickModel, ReloadsEveryLoadPlusOneCyclesAndPends)
{
    // LOAD is at 0x4, VAL at 0x8 and CTRL at 0x0, where 7 sets ENABLE, TICKINT and CLKSOURCE.
    tick.write(0x4, 99);
    tick.write(0x8, 123);
    tick.write(0x0, 7);
    EXPECT_EQ(reg(0x8), 0u) << "a write to VAL clears it";
    // From 0 the first cycle only loads 99; 98 more bring it to 1 and the next to 0, so a period
    // is 100 cycles and the exception pends on reaching 0.
    step(1);
    EXPECT_EQ(reg(0x8), 99u);
    step(98);
    EXPECT_EQ(reg(0x8), 1u);
    EXPECT_FALSE(exc.pending(Exceptions::kSysTick));
    step(1);
    EXPECT_EQ(reg(0x8), 0u);
    EXPECT_TRUE(exc.pending(Exceptions::kSysTick));
    EXPECT_EQ(reg(0x0) >> 16, 1u) << "COUNTFLAG";
    EXPECT_EQ(reg(0x0) >> 16, 0u) << "cleared by the read";
    exc.unpend(Exceptions::kSysTick);
    // Starting at 0 again, one cycle reloads and 99 count down, so the second exception is due
    // after exactly 100.
    step(100);
    EXPECT_TRUE(exc.pending(Exceptions::kSysTick));
}

TEST_F(SysTickModel, StopsAndResumesItsCount)
{
    tick.write(0x4, 999);
    tick.write(0x0, 5);
    // One cycle loads 999 and 300 count down, leaving 699.
    step(301);
    EXPECT_EQ(reg(0x8), 699u);
    // Clearing ENABLE alone freezes VAL; setting it again goes on from 699 without a reload.
    tick.write(0x0, 4);
    step(500);
    EXPECT_EQ(reg(0x8), 699u);
    tick.write(0x0, 5);
    step(699);
    EXPECT_EQ(reg(0x8), 0u);
    EXPECT_FALSE(exc.pending(Exceptions::kSysTick)) << "TICKINT is off";
}

// A new LOAD takes effect at the next reload: the count under way runs on to 0.
TEST_F(SysTickModel, ANewLoadWaitsForTheNextReload)
{
    tick.write(0x4, 999);
    tick.write(0x0, 5);
    step(301);
    ASSERT_EQ(reg(0x8), 699u);
    tick.write(0x4, 99);
    EXPECT_EQ(reg(0x8), 699u) << "VAL is not changed by the write";
    // The old count still needs its full 699 cycles; the new value of 99 is taken in the cycle
    // after it reaches 0.
    step(699);
    EXPECT_EQ(reg(0x8), 0u);
    step(1);
    EXPECT_EQ(reg(0x8), 99u) << "reloaded from the new LOAD";
    step(99);
    EXPECT_EQ(reg(0x8), 0u);
}

// This chip documents no reference clock: CLKSOURCE 0 is reported, and the
// counter does not pretend to count on one.
TEST_F(SysTickModel, TheReferenceClockIsReportedAndCountsNothing)
{
    tick.write(0x4, 99);
    tick.write(0x0, 3);   // ENABLE and TICKINT, CLKSOURCE 0
    // Five periods' worth of core cycles, so a counter that ran by mistake would show it here.
    step(500);
    EXPECT_EQ(reg(0x8), 0u);
    EXPECT_FALSE(exc.pending(Exceptions::kSysTick));
    ASSERT_EQ(diag.count(sim::ReportKind::Unimplemented), 1u);
    EXPECT_NE(diag.reports()[0].text.find("CLKSOURCE 0"), std::string::npos) << diag.reports()[0].text;
    tick.write(0x0, 7);
    step(100);
    EXPECT_TRUE(exc.pending(Exceptions::kSysTick)) << "on the core clock it counts";
}

class Register : public sim::Peripheral {
public:
    // Binds one register at offset 0x4 to value, so that a test can see whether a bus write
    // reached the block.
    Register() : Peripheral("BLOCK") { define(0x4, plain("KNOWN", value)); }
    uint32_t value = 0;
};

TEST(Bus, StoresReadsBackAndReportsUnknownRegistersOnce)
{
    sim::Clock clock;
    sim::Diagnostics diag(clock);
    sim::Bus bus(clock, diag);
    Register block;
    bus.addRegion(0x40000000, 0x1000);
    bus.attach(block, 0x40000000, 0x100, 3);
    // The bus asks with the clock bit given to attach(), here 3.
    bus.clockEnabled = [](int bit) { return bit == 3; };

    bus.write(0x40000010, 0x1234, 4);
    bus.write(0x40000010, 0x5678, 4);
    EXPECT_EQ(bus.read(0x40000010, 4), 0x5678u);
    EXPECT_EQ(bus.read(0x40000800, 4), 0u) << "inside the region, outside every block";
    // Four accesses make three reports, because the repeated write to +0x010 is not reported
    // again.
    EXPECT_EQ(diag.count(sim::ReportKind::UnknownRegister), 3u);
    EXPECT_NE(diag.reports()[0].text.find("BLOCK +0x010"), std::string::npos) << diag.reports()[0].text;

    bus.write(0x40000004, 7, 4);
    EXPECT_EQ(block.value, 7u);
    // A byte access selects its part of the word: the register holds 0x00000007, and byte 1 of
    // that is 0.
    EXPECT_EQ(bus.read(0x40000005, 1), 0u);
    EXPECT_EQ(diag.count(sim::ReportKind::ClockOff), 0u);
}

// As on the chip: the block never sees the access; the first one is reported.
TEST(Bus, AnAccessToAnUnclockedTimerIsLost)
{
    sim::Clock clock;
    sim::Diagnostics diag(clock);
    sim::Bus bus(clock, diag);
    sim::Timer timer("TMR16B0", 16, clock, diag, [] { return sim::Ticks(20); });
    bus.addRegion(0x4000C000, 0x1000);
    bus.attach(timer, 0x4000C000, 0x1000, 7);
    bool clockOn = false;
    // Captures clockOn by reference, so the test can switch the clock between accesses without
    // setting the callback again.
    bus.clockEnabled = [&clockOn](int bit) { return bit == 7 && clockOn; };
    constexpr uint32_t MR0 = 0x4000C018;

    bus.write(MR0, 0x1234, 4);
    EXPECT_EQ(timer.match(0), 0u) << "the write is lost";
    clockOn = true;
    bus.write(MR0, 0x5678, 4);
    clockOn = false;
    // The read gives 0 while the register keeps 0x5678, which the read at the end finds, the write
    // in between having been lost too.
    EXPECT_EQ(bus.read(MR0, 4), 0u) << "an unclocked block reads 0";
    bus.write(MR0, 0x1234, 4);
    clockOn = true;
    EXPECT_EQ(bus.read(MR0, 4), 0x5678u);
    // Two writes and a read came without a clock, yet there is one report. It names MR0, a
    // register the timer knows, so nothing counts as unknown.
    EXPECT_EQ(diag.count(sim::ReportKind::ClockOff), 1u);
    EXPECT_NE(diag.reports()[0].text.find("TMR16B0 MR0"), std::string::npos) << diag.reports()[0].text;
    EXPECT_EQ(diag.count(sim::ReportKind::UnknownRegister), 0u);
}

}  // namespace
