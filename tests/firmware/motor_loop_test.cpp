// The firmware with the motor in the loop: bridge timers, Hall interrupt and
// the port-2 handler live, a fixed controller output, no scheduler yet.
#include "MotorBoard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

using fixture::motor;
using fixture::setMotor;
using Key = sim::Joystick::Key;

namespace {

constexpr double kPi = 3.14159265358979323846;

class MotorLoop : public ::testing::Test {
protected:
    void SetUp() override { fixture::bringUp(board); }
    void TearDown() override
    {
        EXPECT_TRUE(board.bridge().shootThroughs().empty())
            << board.bridge().shootThroughs().size() << " shoot-throughs";
    }

    // Runs the motor at a fixed output; the first commutation comes from the
    // Hall state, as a Hall edge would give it.
    void drive(uint32_t mv, uint32_t direction = 1)
    {
        setMotor(board, "Enable", 1);
        setMotor(board, "RampingUp", 0);
        setMotor(board, "Direction", direction);
        setMotor(board, "mv", mv);
        board.call("vBLDC_ReadHall");
    }

    // Worst relative difference between each reading and the rotor's mean
    // speed over the Hall A interval that the reading spans.
    double worstReadingError(int readings)
    {
        double worst = 0;
        uint32_t last = motor(board, "TMRval[0]");
        board.runUntil([&] { return motor(board, "TMRval[0]") != last; }, 0.1);
        last = motor(board, "TMRval[0]");
        double angle = board.motor().angle(), time = board.seconds();
        for (int n = 0; n < readings; ++n) {
            board.runUntil([&] { return motor(board, "TMRval[0]") != last; }, 0.1);
            last = motor(board, "TMRval[0]");
            double mean = (board.motor().angle() - angle) / (board.seconds() - time) * 60 / (2 * kPi);
            angle = board.motor().angle();
            time = board.seconds();
            worst = std::max(worst, std::abs(motor(board, "RPM") / std::abs(mean) - 1));
        }
        return worst;
    }

    sim::Board board{ROTORFW_ELF};
};

class FixedOutput : public MotorLoop, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FixedOutput, SpinsToASteadySpeedThatTheReadingMatches)
{
    {
        uint32_t mv = GetParam();
        drive(mv);
        auto wall = std::chrono::steady_clock::now();
        double start = board.seconds();
        board.runFor(0.6);
        double simulated = board.seconds() - start;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        double speed = board.motor().speedRpm();
        EXPECT_GT(speed, 500) << "turns CW";
        EXPECT_LT(worstReadingError(40), 0.01);
        std::printf("mv %u: %.0f rpm, firmware reads %u rpm; %.1f simulated s per wall s\n", mv, speed,
                    motor(board, "RPM"), simulated / seconds);
    }
}
INSTANTIATE_TEST_SUITE_P(Mv, FixedOutput, ::testing::Values(1200u, 1620u));

TEST_F(MotorLoop, CounterClockwiseTurnsTheOtherWay)
{
    drive(1620, 0);
    board.runFor(0.4);
    EXPECT_LT(board.motor().speedRpm(), -3000);
    EXPECT_LT(worstReadingError(16), 0.01);
}

TEST_F(MotorLoop, RightKeyAtSpeedReverses)
{
    drive(1620);
    board.runFor(0.4);
    ASSERT_GT(board.motor().speedRpm(), 3000);
    board.joystick().press(Key::Right);
    board.runFor(0.01);
    board.joystick().release(Key::Right);
    board.runFor(0.5);
    EXPECT_LT(board.motor().speedRpm(), -3000);
}

// Waits of the flip rule in the trace: the commutation polls the counters of
// the bridge timers (which nothing else reads) until the flipping gates' cycle
// starts. A wait is a run of polls, from the first to the last.
// One PWM cycle and one pass of the poll.
constexpr double kLongestWaitMicros = (1801 + 100) / 36.0;

struct FlipWaits {
    unsigned count = 0;
    double longestMicros = 0;
};
FlipWaits flipWaits(const std::vector<sim::Access>& trace)
{
    const uint32_t kCounters[] = {0x40014008, 0x4000C008, 0x40018008};   // TC of TMR32B0, TMR16B0, TMR32B1
    constexpr sim::Ticks kPollsApart = 200 * 20;
    FlipWaits w;
    sim::Ticks first = 0, last = 0;
    auto close = [&] {
        if (first) {
            ++w.count;
            w.longestMicros = std::max(w.longestMicros, double(last - first) / 720.0);
        }
        first = 0;
    };
    for (const sim::Access& a : trace) {
        if (a.write || std::find(std::begin(kCounters), std::end(kCounters), a.address) == std::end(kCounters))
            continue;
        if (first && a.time - last > kPollsApart)
            close();
        if (!first)
            first = a.time;
        last = a.time;
    }
    close();
    return w;
}

TEST_F(MotorLoop, AtSpeedThroughAReversalAndABrakeNoPhaseIsShorted)
{
    drive(1620);
    board.runFor(0.4);
    ASSERT_GT(board.motor().speedRpm(), 3800);
    board.bus().setTracing(true);
    board.runFor(0.1);
    const FlipWaits steady = flipWaits(board.bus().trace());
    EXPECT_EQ(steady.count, 0u) << "a turning rotor flips no phase";
    std::printf("at %.0f rpm: %u flip waits in 0.1 s\n", board.motor().speedRpm(), steady.count);

    board.bus().clearTrace();
    setMotor(board, "mv", 1000);   // reversal with a lower output: later matches on the new side
    board.joystick().press(Key::Right);
    board.runFor(0.01);
    board.joystick().release(Key::Right);
    board.runFor(0.5);
    EXPECT_LT(board.motor().speedRpm(), 0) << "turns the other way";
    const FlipWaits reversal = flipWaits(board.bus().trace());
    EXPECT_LT(reversal.longestMicros, kLongestWaitMicros);
    std::printf("reversal from 4000 rpm: %u flip waits, the longest %.1f us; %.0f rpm after 0.5 s\n", reversal.count,
                reversal.longestMicros, board.motor().speedRpm());

    board.bus().clearTrace();
    setMotor(board, "Brake", 1);
    board.joystick().press(Key::Centre);   // stop: every request is the brake pattern
    board.runFor(0.01);
    board.joystick().release(Key::Centre);
    board.runFor(0.1);
    board.bus().setTracing(false);
    EXPECT_EQ(motor(board, "Enable"), 0u);
    const FlipWaits brake = flipWaits(board.bus().trace());
    EXPECT_GE(brake.count, 1u) << "the low side that drove flips to the brake's high side";
    EXPECT_LT(brake.longestMicros, kLongestWaitMicros);
    std::printf("brake after drive: %u flip waits, the longest %.1f us\n", brake.count, brake.longestMicros);
}

TEST_F(MotorLoop, StopKeyDeEnergisesTheBridgeAtOnce)
{
    drive(1620);
    board.runFor(0.3);
    board.joystick().press(Key::Centre);
    board.runFor(10e-6);
    EXPECT_EQ(motor(board, "Enable"), 0u);
    board.runFor(fixture::kPwmCycleSeconds);
    EXPECT_FALSE(board.bridge().energised()) << "off from the next cycle start";
    EXPECT_GT(board.motor().speedRpm(), 3000) << "the rotor coasts";
    board.runFor(0.01);
    EXPECT_FALSE(board.bridge().energised()) << "Hall edges of the coasting rotor keep it off";
}

TEST_F(MotorLoop, StalledRotorReadsZero)
{
    drive(1620);
    fixture::runWithTimeout(board, 0.3);
    ASSERT_GT(motor(board, "RPM"), 3000u);
    board.motor().setLoadTorque(1.0);
    fixture::runWithTimeout(board, 0.2);
    EXPECT_EQ(board.motor().speedRpm(), 0.0);
    EXPECT_EQ(motor(board, "RPM"), 0u);
}

}  // namespace
