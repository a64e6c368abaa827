// The bridge and motor models with a host-side six-step commutation on three
// timers set up as the bridge firmware does it.
#include "board/Bridge.h"
#include "board/Motor.h"
#include "chip/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using sim::Clock;
using sim::Ticks;

constexpr uint32_t kTcr = 0x04, kMcr = 0x14, kMr0 = 0x18, kPwmc = 0x74;
constexpr uint32_t OFF = 0xFFFF;
// Gates switched on by steps 0-5, as (phase, high side).
constexpr int kStepHigh[6] = {0, 2, 2, 1, 1, 0}, kStepLow[6] = {1, 1, 0, 0, 2, 2};
constexpr int kStepOfPattern[8] = {-1, 5, 3, 4, 1, 0, 2, -1};   // CW

class MotorModel : public ::testing::Test {
protected:
    MotorModel()
    {
        for (int p = 0; p < 3; ++p) {
            timers.push_back(std::make_unique<sim::Timer>("T" + std::to_string(p), 32, clock, diag, [] { return Ticks(20); }));
            sim::Timer& t = *timers.back();
            t.write(kMr0 + 12, 1800);
            t.write(kMcr, 0x400);
            t.write(kPwmc, 0xB);
            t.write(kMr0, OFF);
            t.write(kMr0 + 4, OFF);
            t.write(kTcr, 1);
        }
        bridge = std::make_unique<sim::Bridge>(clock, diag, std::array<sim::Bridge::Phase, 3>{{
            {timers[0].get(), 0, 1}, {timers[1].get(), 0, 1}, {timers[2].get(), 0, 1}}});
        motor = std::make_unique<sim::Motor>(clock, *bridge);
        for (auto& t : timers)
            t->onOutputsChanging = [this] {
                bridge->account();
                motor->wake();
            };
        motor->connectHall([this](int, bool) {
            if (!commutating)
                return;
            patterns.push_back(motor->hallPattern());
            commutate();
        });
        patterns.clear();   // the levels reported on connection
    }

    // Sets step `step` (or all off for -1) with the given on-time, reversed when `ccw`.
    void commutate()
    {
        int step = kStepOfPattern[motor->hallPattern()];
        if (step >= 0 && ccw)
            step = (step + 3) % 6;
        for (int p = 0; p < 3; ++p) {
            timers[p]->write(kMr0, OFF);
            timers[p]->write(kMr0 + 4, OFF);
        }
        if (step < 0)
            return;
        timers[kStepHigh[step]]->write(kMr0, 1800 - mv);
        timers[kStepLow[step]]->write(kMr0 + 4, 1800 - mv);
    }

    void runFor(double seconds) { clock.runTo(clock.now() + Clock::fromSeconds(seconds)); }

    Clock clock;
    sim::Diagnostics diag{clock};
    std::vector<std::unique_ptr<sim::Timer>> timers;
    std::unique_ptr<sim::Bridge> bridge;
    std::unique_ptr<sim::Motor> motor;
    std::vector<int> patterns;
    uint32_t mv = 1620;
    bool ccw = false;
    bool commutating = true;
};

TEST_F(MotorModel, TurnsCwThroughTheHallSequenceAndPasses4100RpmAt90Percent)
{
    commutate();
    runFor(0.5);
    EXPECT_GT(motor->speedRpm(), 4100);
    ASSERT_GT(patterns.size(), 12u);
    const int next[8] = {-1, 5, 3, 1, 6, 4, 2, -1};   // 5, 4, 6, 2, 3, 1, 5, ...
    for (size_t n = 1; n < patterns.size(); ++n)
        ASSERT_EQ(patterns[n], next[patterns[n - 1]]) << "at edge " << n;
    EXPECT_TRUE(bridge->shootThroughs().empty());
}

TEST_F(MotorModel, TheOppositeFieldTurnsItCcw)
{
    ccw = true;
    commutate();
    runFor(0.3);
    EXPECT_LT(motor->speedRpm(), -3000);
}

TEST_F(MotorModel, LoadTorqueHoldsTheRotor)
{
    motor->setLoadTorque(0.5);
    commutate();
    runFor(0.1);
    EXPECT_EQ(motor->speedRpm(), 0.0);
    EXPECT_GT(std::abs(motor->current(0)) + std::abs(motor->current(1)) + std::abs(motor->current(2)), 1.0);
    EXPECT_THROW(motor->setLoadTorque(-1), std::invalid_argument);
}

TEST_F(MotorModel, BothSwitchesOfAPhaseOnIsRecordedWithItsDuration)
{
    commutating = false;
    runFor(0.001);
    Ticks start = clock.now();
    timers[1]->write(kMr0, 900);
    timers[1]->write(kMr0 + 4, 1200);
    runFor(0.0005);   // ten PWM cycles
    timers[1]->write(kMr0 + 4, OFF);
    runFor(0.001);
    ASSERT_EQ(bridge->shootThroughs().size(), 1u);
    const sim::Bridge::ShootThrough& s = bridge->shootThroughs()[0];
    EXPECT_EQ(s.phase, 2);
    EXPECT_GE(s.start, start);
    // Written at count 1781, both matches wait for the next cycle; written off
    // at count 1771 of the tenth, the low gate stays on to that cycle's end.
    EXPECT_EQ(s.duration, 10u * 601 * 20) << "601 counts in each of ten cycles";
    EXPECT_EQ(diag.count(sim::ReportKind::Board), 1u);
}

}  // namespace

// A held rotor at 90 % duty: both switches of the step open together, so the
// off-time puts the supply the other way through the diodes and the current
// settles at (0.9 - 0.1) x 12 V / 1.8 ohm, above the rated current all the while; switched off
// for more than the drive gap and on again, the bridge drove twice.
TEST_F(MotorModel, TheMeterGivesThePeakTheSpanAboveRatedAndTheDrives)
{
    EXPECT_NEAR(motor->parameters().ratedAmps(), (12.0 - 2 * 0.01 * 4100 * 2 * 3.14159265 / 60) / 1.8, 1e-6);
    motor->setLoadTorque(0.5);
    motor->meter().restart();
    Ticks on = clock.now();
    commutate();
    runFor(0.2);
    const sim::PhaseMeter& m = motor->meter();
    EXPECT_NEAR(m.peakAmps(), 0.8 * 12.0 / 1.8, 0.05);
    ASSERT_EQ(m.aboveRated().size(), 1u) << "one span through the ripple";
    EXPECT_NEAR(double(m.aboveRated()[0].to - on) / Clock::kTicksPerSecond, 0.2, 1e-4);
    EXPECT_LT(double(m.aboveRated()[0].from - on) / Clock::kTicksPerSecond, 0.002) << "above rated within L/R";
    EXPECT_NEAR(m.chargeAbove(), 0.2 * (m.peakAmps() - m.ratedAmps()), 0.02);
    commutating = false;
    for (int p = 0; p < 3; ++p) {
        timers[p]->write(kMr0, OFF);
        timers[p]->write(kMr0 + 4, OFF);
    }
    runFor(0.05);
    commutating = true;
    commutate();
    runFor(0.1);
    ASSERT_EQ(m.drives().size(), 2u);
    EXPECT_NEAR(double(m.drives()[0].from - on) / Clock::kTicksPerSecond, 0, 1e-4);
    EXPECT_NEAR(double(m.drives()[0].to - m.drives()[0].from) / Clock::kTicksPerSecond, 0.2, 1e-4);
    EXPECT_NEAR(double(m.drives()[1].from - m.drives()[0].to) / Clock::kTicksPerSecond, 0.05, 1e-4);
    EXPECT_EQ(m.aboveRated().size(), 2u);
}
