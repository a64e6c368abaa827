// The counter/timer and GPIO models on their own, with stepped time.
#include "chip/Gpio.h"
#include "chip/Timer.h"

#include <gtest/gtest.h>

namespace {

using sim::Clock;
using sim::Ticks;

// Ticks per timer clock: at 36 MHz, 20 ticks a clock make 720 million ticks a second.
constexpr Ticks kCycle = 20;   // 36 MHz
// The match registers are four bytes apart, so MR0 + 4 and MR0 + 8 address matches 1 and 2.
constexpr uint32_t IR = 0x00, TCR = 0x04, TC = 0x08, PR = 0x0C, MCR = 0x14, MR0 = 0x18, MR3 = 0x24, PWMC = 0x74;

class TimerModel : public ::testing::Test {
protected:
    TimerModel()
    {
        timer.onInterrupt = [this](bool high) { line = high; };
    }
    Clock clock;
    // Members are initialised in declaration order, so `clock` has to stay above `diag` and
    // `timer`, which are built from it.
    sim::Diagnostics diag{clock};
    sim::Timer timer{"TMR16B0", 16, clock, diag, [] { return kCycle; }};
    bool line = false;
};

TEST_F(TimerModel, CountsEveryPrPlusOneClocksAndWrapsAt16Bits)
{
    timer.write(PR, 55);
    timer.write(TCR, 1);
    // The 5 extra ticks are less than one clock, so they add nothing to the count.
    clock.runTo(56 * kCycle * 1000 + 5);
    EXPECT_EQ(timer.read(TC), 1000u);
    // 65537 counts are one full turn of 65536 plus one, so the counter reads 1.
    clock.runTo(56 * kCycle * 65537);
    EXPECT_EQ(timer.read(TC), 1u);
    timer.write(TCR, 2);
    EXPECT_EQ(timer.read(TC), 0u);
}

TEST_F(TimerModel, PwmOutputIsLowUntilTheMatchAndHighToTheEndOfTheCycle)
{
    timer.write(MR3, 1800);
    // This value makes match 3 reset the count, so MR3 sets the cycle length.
    timer.write(MCR, 0x400);
    timer.write(PWMC, 0xF);
    timer.write(MR0, 1500);
    timer.write(MR0 + 4, 0xFFFF);
    timer.write(MR0 + 8, 0);
    timer.write(TCR, 1);
    // The count runs from 0 to 1800 inclusive, which is 1801 clocks.
    const Ticks cycle = 1801 * kCycle;
    EXPECT_EQ(timer.cycleTicks(), cycle) << "reset on the count after MR3";
    clock.runTo(1499 * kCycle);
    EXPECT_FALSE(timer.output(0));
    clock.runTo(1500 * kCycle);
    EXPECT_TRUE(timer.output(0));
    clock.runTo(cycle);
    EXPECT_EQ(timer.read(TC), 0u);
    EXPECT_FALSE(timer.output(0));
    Ticks from = clock.now();
    // Output 0 is high for counts 1500 to 1800, 301 clocks in each cycle, so three cycles give 903
    // clocks or 18060 ticks.
    EXPECT_EQ(timer.highTime(0, from, from + 3 * cycle), 3 * 301 * kCycle);
    EXPECT_EQ(timer.highTime(1, from, from + 3 * cycle), 0u) << "a match beyond the cycle is never reached";
    EXPECT_EQ(timer.highTime(2, from, from + cycle), cycle) << "match 0 is high all the time";
    timer.write(TCR, 0);
    clock.runTo(from + 10 * cycle);
    EXPECT_FALSE(timer.output(0)) << "stopped at count 0: held low";
}

// The bridge's set-up: cycle on MR3, the gates on matches 0 and 1.
class LatchedPwm : public TimerModel {
protected:
    LatchedPwm()
    {
        timer.write(MR3, 1800);
        timer.write(MCR, 0x400);
        timer.write(PWMC, 0xB);
        timer.write(MR0, 900);
        timer.write(MR0 + 4, 0xFFFF);
        timer.write(TCR, 1);
    }
    static constexpr Ticks kCycleTicks = 1801 * kCycle;
    // Rounds the present time down to a cycle start and adds `count` clocks. This holds because
    // the timer starts at tick 0 and the cycle length never changes. `count` must not lie behind
    // the present one: at tick 20000 (count 1000) the cycle start is 0, and count 1800 is tick
    // 36000.
    void runToCount(uint32_t count) { clock.runTo(clock.now() / kCycleTicks * kCycleTicks + count * kCycle); }
};

TEST_F(LatchedPwm, AGateWrittenOffWhileOnStaysOnUntilTheCycleStart)
{
    runToCount(1000);
    ASSERT_TRUE(timer.output(0));
    timer.write(MR0, 0xFFFF);
    EXPECT_TRUE(timer.output(0));
    Ticks now = clock.now();
    // Counts 1000 to 1800 remain, 801 clocks. The two later cycles add nothing, as 0xFFFF lies
    // beyond the reset at 1800.
    EXPECT_EQ(timer.highTime(0, now, now + 3 * kCycleTicks), 801 * kCycle) << "to the end of this cycle only";
    runToCount(1800);
    EXPECT_TRUE(timer.output(0));
    clock.runTo(kCycleTicks);
    EXPECT_FALSE(timer.output(0)) << "low from the cycle start";
}

TEST_F(LatchedPwm, AGateWrittenAtOrBelowTheCountStaysOffUntilTheNextCyclesMatch)
{
    runToCount(800);
    // Moved away at 800, before its match at 900, so gate 0 is still off when the count reaches
    // 1000.
    timer.write(MR0, 0xFFFF);
    runToCount(1000);
    timer.write(MR0 + 4, 1000);
    timer.write(MR0, 500);
    Ticks now = clock.now();
    EXPECT_FALSE(timer.output(0));
    EXPECT_FALSE(timer.output(1)) << "written at the count itself";
    EXPECT_EQ(timer.highTime(0, now, kCycleTicks), 0u);
    // In the next cycle gate 0 comes on at 500 and gate 1 at 1000, so they overlap for counts 1000
    // to 1800, 801 clocks.
    EXPECT_EQ(timer.bothHighTime(0, 1, now, 2 * kCycleTicks), 801 * kCycle) << "both from the next cycle's 1000";
    clock.runTo(kCycleTicks + 499 * kCycle);
    EXPECT_FALSE(timer.output(0));
    clock.runTo(kCycleTicks + 500 * kCycle);
    EXPECT_TRUE(timer.output(0)) << "on at the next cycle's match";
}

TEST_F(LatchedPwm, AGateWrittenAboveTheCountComesOnAtItsMatchInTheSameCycle)
{
    runToCount(1000);
    timer.write(MR0 + 4, 1200);
    EXPECT_FALSE(timer.output(1));
    Ticks now = clock.now();
    EXPECT_EQ(timer.highTime(1, now, kCycleTicks), 601 * kCycle);
    runToCount(1200);
    EXPECT_TRUE(timer.output(1));
}

TEST_F(TimerModel, MatchInterruptFlagsAreSetAtTheMatchAndClearedByWritingOnes)
{
    timer.write(MR0, 100);
    timer.write(MCR, 1);
    timer.write(TCR, 1);
    clock.runTo(100 * kCycle - 1);
    EXPECT_EQ(timer.read(IR), 0u);
    clock.runTo(100 * kCycle);
    EXPECT_EQ(timer.read(IR), 1u);
    EXPECT_TRUE(line);
    timer.write(IR, 1);
    EXPECT_FALSE(line);
    // Nothing resets the count here, so it turns over after 65536 clocks and meets 100 again.
    clock.runTo((65536 + 100) * kCycle);
    EXPECT_EQ(timer.read(IR), 1u) << "again after a wrap";
}

class GpioModel : public ::testing::Test {
protected:
    GpioModel() { gpio.onInterrupt = [this](bool high) { line = high; }; }
    // The result is dereferenced untested, so `offset` must be one for which the model returns a
    // value.
    uint32_t reg(uint32_t offset) { return *gpio.read(offset); }
    sim::Gpio gpio{"GPIO2"};
    bool line = false;
};

// A data access carries its pin mask in the offset, as mask times 4. DATA is 4 * 0xFFF, which
// selects all twelve pins.
constexpr uint32_t DIR = 0x8000, IS = 0x8004, IBE = 0x8008, IEV = 0x800C, IE = 0x8010, RIS = 0x8014, MIS = 0x8018,
                   IC = 0x801C, DATA = 0x3FFC;

TEST_F(GpioModel, MaskedAccessReadsAndWritesOnlyTheMaskedPins)
{
    gpio.write(DIR, 0x00F);
    gpio.write(DATA, 0x005);
    // Mask 0x002 lets only pin 1 through, so 0x005 becomes 0x007 although all ones are written.
    gpio.write(4 * 0x002, 0xFFF);
    EXPECT_EQ(reg(DATA) & 0xF, 0x7u);
    EXPECT_EQ(reg(4 * 0x00C), 0x4u);
    gpio.drive(8, false);
    EXPECT_EQ(reg(DATA) & 0xF00, 0xE00u) << "undriven inputs read high";
}

TEST_F(GpioModel, EdgeAndLevelTriggers)
{
    gpio.write(IBE, 0x001);   // pin 0 both edges, pin 6 falling, pin 7 low level
    gpio.write(IS, 0x080);
    gpio.write(IE, 0x0C1);
    EXPECT_EQ(reg(RIS), 0u);
    gpio.drive(0, false);
    gpio.drive(0, true);
    // Pin 6 already read high while undriven, and it is set for falling edges, so this latches
    // nothing.
    gpio.drive(6, true);
    EXPECT_EQ(reg(MIS), 0x001u);
    gpio.drive(6, false);
    gpio.drive(7, false);
    EXPECT_EQ(reg(MIS), 0x0C1u);
    EXPECT_TRUE(line);
    // The clear drops the latched edges of pins 0 and 6; pin 7 is still driven low and so stays
    // pending.
    gpio.write(IC, 0x0C1);
    EXPECT_EQ(reg(MIS), 0x080u) << "a level trigger stays while the level does";
    gpio.drive(7, true);
    EXPECT_EQ(reg(MIS), 0u);
    EXPECT_FALSE(line);
    gpio.write(IEV, 0x040);
    gpio.drive(6, true);
    EXPECT_EQ(reg(RIS), 0x040u) << "IEV selects the rising edge";
}

}  // namespace
