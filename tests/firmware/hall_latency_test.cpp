// How soon a Hall edge reaches the bridge on the image: from the port-2
// interrupt becoming pending to the last gate write, in core cycles at the
// chip's costs, for every edge of the Hall sequence, forward and back, in both
// directions, with the output within and above the ceiling; and on the
// running image at speed, where the edges meet the other handlers.
#include "MotorBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using fixture::kStepHigh, fixture::kStepLow, fixture::OFF;
using fixture::setMotor;

namespace {

constexpr int kCwSequence[6] = {5, 4, 6, 2, 3, 1};
constexpr int kStepOfPattern[2][8] = {{-1, 2, 0, 1, 4, 3, 5, -1}, {-1, 5, 3, 4, 1, 0, 2, -1}};

void setHall(sim::Board& board, int pattern)
{
    for (int s = 0; s < 3; ++s)
        board.gpio(2).drive(s, pattern >> s & 1);
}

// Cycles from the edge to the last gate write of the handler it raises.
uint32_t latency(sim::Board& board, int to, const std::array<uint32_t, 6>& expected)
{
    board.bus().clearTrace();
    board.bus().setTracing(true);
    const sim::Ticks edge = board.now();
    setHall(board, to);
    board.runFor(0.0001);
    board.bus().setTracing(false);
    const int64_t cycles = bench::edgeToLastGateWrite(board, board.bus().trace(), edge, board.now() - edge);
    EXPECT_EQ(fixture::gates(board), expected) << "the step's final values";
    return uint32_t(std::max<int64_t>(cycles, 0));
}

TEST(HallLatency, EveryEdgeOfATurningRotorReachesTheBridgeWithin150Cycles)
{
    sim::Board board(ROTORFW_ELF);
    fixture::bringUp(board, false);
    board.motor().setLoadTorque(1.0);   // the rotor stays put: only the test moves the Hall lines
    setMotor(board, "Enable", 1);
    uint32_t worst[3] = {};
    for (uint32_t mv : {900u, 5000u})
        for (uint32_t direction : {1u, 0u})
            for (int k = 0; k < 6; ++k)
                for (int back : {0, 1}) {
                    const int from = kCwSequence[k], to = kCwSequence[(k + (back ? 5 : 1)) % 6];
                    SCOPED_TRACE("mv " + std::to_string(mv) + ", direction " + std::to_string(direction) +
                                 ", pattern " + std::to_string(from) + " to " + std::to_string(to));
                    setMotor(board, "Direction", direction);
                    // Each case from a start: the jumps between cases are no rotor's,
                    // and the Hall checks would take them for a sensor fault.
                    fixture::leaveHandlers(board);
                    board.call("vBLDC_Start", {board.address("Motor")});
                    setHall(board, from);
                    board.runFor(0.0002);   // longer than a PWM cycle: the last step's gates are off
                    setMotor(board, "mv", mv);
                    const int line = __builtin_ctz(unsigned(from ^ to));
                    const int step = kStepOfPattern[direction][to];
                    std::array<uint32_t, 6> expected{OFF, OFF, OFF, OFF, OFF, OFF};
                    expected[kStepHigh[step]] = expected[kStepLow[step]] = 1800 - std::min(mv, 1620u);
                    worst[line] = std::max(worst[line], latency(board, to, expected));
                }
    for (int line = 0; line < 3; ++line) {
        std::printf("Hall %c edge to the last gate write: at most %u cycles\n", 'A' + line, worst[line]);
        EXPECT_LE(worst[line], 150u);
    }
}

// Stopped, a coasting rotor's edges keep the bridge off (or braking, with Brake).
TEST(HallLatency, AnEdgeWhileStoppedSwitchesTheBridgeOffWithin100Cycles)
{
    sim::Board board(ROTORFW_ELF);
    fixture::bringUp(board, false);
    board.motor().setLoadTorque(1.0);
    uint32_t worstOff = 0, worstBrake = 0;
    for (uint32_t brake : {0u, 1u})
        for (int k = 0; k < 6; ++k) {
            const int from = kCwSequence[k], to = kCwSequence[(k + 1) % 6];
            SCOPED_TRACE("brake " + std::to_string(brake) + ", pattern " + std::to_string(from) + " to " +
                         std::to_string(to));
            setMotor(board, "Enable", 1);
            setMotor(board, "Brake", brake);
            setHall(board, from);
            board.runFor(0.0002);
            setMotor(board, "Enable", 0);
            const std::array<uint32_t, 6> expected =
                brake ? std::array<uint32_t, 6>{1620, OFF, 1620, OFF, 1620, OFF}
                      : std::array<uint32_t, 6>{OFF, OFF, OFF, OFF, OFF, OFF};
            uint32_t& worst = brake ? worstBrake : worstOff;
            worst = std::max(worst, latency(board, to, expected));
        }
    std::printf("stopped: a Hall edge to the last gate write at most %u cycles off, %u braking\n", worstOff,
                worstBrake);
    EXPECT_LE(worstOff, 100u);
}

// From reset through the scheduler at 3000 rpm in closed loop, with the
// display and the report running: every edge of two seconds, whatever
// handler or main-loop section it lands in.
TEST(HallLatency, AtSpeedEveryEdgeReachesTheBridgeWithin150Cycles)
{
    sim::Board board(ROTORFW_ELF);
    ASSERT_EQ(board.runUntil("vCOMMS_sendBanner", 30).reason, sim::Stop::Symbol);
    board.runFor(0.5);
    board.joystick().press(sim::Joystick::Centre, 0.003);
    board.runFor(0.1);
    board.joystick().release(sim::Joystick::Centre, 0.003);
    board.runFor(25);
    ASSERT_EQ(fixture::motor(board, "RampingUp"), 0u) << "closed loop";

    int transactions = 0;
    board.i2c().onToken = [&](const std::string& token) { transactions += token == "S"; };
    const size_t sent = board.serial().frames().size();
    const std::vector<int64_t> latencies = bench::hallLatencies(board, 2.0);
    board.i2c().onToken = nullptr;

    EXPECT_NEAR(std::fabs(board.motor().speedRpm()), 3000, 30);
    EXPECT_GT(transactions, 20) << "the display was served meanwhile";
    const auto& frames = board.serial().frames();
    EXPECT_GE(std::count_if(frames.begin() + long(sent), frames.end(), [](const auto& f) { return f.value == '\n'; }),
              2) << "report lines were sent meanwhile";
    ASSERT_GE(latencies.size(), 2000u);
    const int64_t worst = *std::max_element(latencies.begin(), latencies.end());
    std::printf("at speed: a Hall edge to the last gate write at most %lld cycles over %zu edges\n",
                (long long)worst, latencies.size());
    EXPECT_LE(worst, 150);
}

}  // namespace
