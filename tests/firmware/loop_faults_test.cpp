// The running board against what a user meets in the first minutes: the
// display and the bus never hold the speed loop, a low set-point is reached,
// and the temperature line shows its whole text and the right sign whatever
// came in between. Each run starts from one booted board, after the banner.
#include "MotorBoard.h"
#include "display_board.h"
#include "probe.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using Key = sim::Joystick::Key;
using fixture::kBounce;
using probe::kSysTickLoad, probe::kSysTickVal;

struct Running : ::testing::Test {
    sim::Board board{ROTORFW_ELF};
    uint32_t dueTick = 0;
    bool armed = false;
    double worstLate = 0;   // ms after its due tick that the 10 ms task started
    double worstGap = 0;    // ms between two starts of it

    Running()
    {
        board.restoreState(fixture::bootedAfterBanner());
        board.lm75().setTemperature(23.5);
    }

    void tap(Key key)
    {
        board.joystick().press(key, kBounce);
        watch(0.1);
        board.joystick().release(key, kBounce);
        watch(0.05);
    }

    // Runs on, stopping at each start of the 10 ms task to see how late it is.
    void watch(double seconds)
    {
        const double until = board.seconds() + seconds;
        double last = -1;
        while (board.seconds() < until - 1e-9) {
            if (board.runUntilAny({"Call_5ms"}, until - board.seconds()).reason != sim::Stop::Symbol)
                continue;
            const uint32_t tick = board.get<uint32_t>("SysTick_cntr");
            if (armed) {
                const double sinceTick =
                    double(board.read32(kSysTickLoad) - board.read32(kSysTickVal)) / board.coreHz();
                worstLate = std::max(worstLate, int32_t(tick - dueTick) + sinceTick * 1e3);
            }
            if (last >= 0)
                worstGap = std::max(worstGap, (board.seconds() - last) * 1e3);
            last = board.seconds();
            dueTick = board.get<uint32_t>("cnt_5ms");
            armed = true;
            board.runFor(1e-6);
        }
    }

    std::vector<double> reportTimes()
    {
        std::vector<double> ends;
        const auto& bytes = board.serial().frames();   // with their ends, as sent
        for (size_t i = 1; i < bytes.size(); ++i)
            if (bytes[i].value == '\r' && bytes[i - 1].value == '\n')
                ends.push_back(double(bytes[i].end) / sim::Clock::kTicksPerSecond);
        return ends;
    }

    uint32_t rpm() { return fixture::motor(board, "RPM"); }

    std::string expectedLine(char sign, const std::string& digits)
    {
        return display::temperatureLine(board, sign, digits);
    }

    std::string line() { return board.oled().text().substr(97, 97 * 8); }
};

// The first temperature line after a start clears the screen and draws twelve
// cells; the display's later work is a graph point every 25 ms and the digits
// every second. None of it may hold the 10 ms task.
TEST_F(Running, TheDisplayNeverHoldsTheSpeedLoop)
{
    tap(Key::Centre);
    watch(5.0);
    EXPECT_LE(worstLate, 2.0) << "ms late";
    EXPECT_LE(worstGap, 12.0) << "ms between two runs of the 10 ms task, which checks the speed's time-out";
    EXPECT_EQ(line(), expectedLine(' ', "235"));
}

// A bus that never answers: every transaction ends on its time-out, the loop
// goes on, the report comes every second and the keys still move the speed.
TEST_F(Running, ASilentBusLeavesSpeedControlAlone)
{
    tap(Key::Centre);
    watch(12.0);
    board.i2c().setFault(sim::I2cFault::NoInterrupt);
    const double silentFrom = board.seconds();
    worstLate = worstGap = 0;
    watch(2.0);
    const uint32_t before = rpm();
    for (int i = 0; i < 10; ++i)
        tap(Key::Down);
    watch(6.0);
    EXPECT_LE(worstLate, 2.0) << "ms late";
    EXPECT_LE(worstGap, 12.0) << "ms between two runs of the 10 ms task";
    EXPECT_EQ(fixture::motor(board, "sp"), 2500u);
    EXPECT_LT(rpm(), before - 300) << "the controller follows the set-point";
    std::vector<double> ends = reportTimes();
    int lines = 0;
    for (size_t i = 1; i < ends.size(); ++i)
        if (ends[i] > silentFrom) {
            ++lines;
            EXPECT_LT(ends[i] - ends[i - 1], 1.1) << "report gap at " << ends[i] << " s";
        }
    EXPECT_GE(lines, 9);

    board.i2c().setFault(sim::I2cFault::None);
    watch(2.0);
    EXPECT_EQ(line(), expectedLine(' ', "235")) << "the panel brought up to date once the bus answers";
}

// Set-point 2,000 rpm, as a user sets it: 20 steps down, then the start key.
// The rotor may slow to a stop after the hand-over; the controller's output
// must still reach the bridge and drive it up to the set-point.
TEST_F(Running, AStartAt2000RpmSettles)
{
    for (int i = 0; i < 20; ++i)
        tap(Key::Down);
    ASSERT_EQ(fixture::motor(board, "sp"), 2000u);
    tap(Key::Centre);
    watch(20.0);
    double lowest = 1e9, highest = 0;
    for (int i = 0; i < 100; ++i) {
        watch(0.01);
        lowest = std::min(lowest, double(rpm()));
        highest = std::max(highest, double(rpm()));
    }
    EXPECT_GE(lowest, 1960) << "within 2 % for the last second";
    EXPECT_LE(highest, 2040);
    EXPECT_NEAR(board.motor().speedRpm(), 2000, 40) << "the rotor's true speed";
}

// The start key lands after a pass has run the 100 ms task but before its 1 s
// task: the 1 s task draws the first line, and the next 100 ms task clears the
// start-up screen over it. The line must come back whole.
TEST_F(Running, AStartBetweenTheRampTaskAndTheTemperatureKeepsTheLine)
{
    ASSERT_EQ(board.runUntil("Call_100ms", 1).reason, sim::Stop::Symbol);
    board.set<uint32_t>("cnt_1s", board.get<uint32_t>("SysTick_cntr"));   // due in this pass too
    ASSERT_EQ(board.runUntilAddress({board.reg(sim::Reg::LR) & ~1u}, 1).reason, sim::Stop::Symbol);
    // What the port-2 handler does for the start key.
    fixture::setMotor(board, "Enable", 1);
    fixture::setMotor(board, "CMT_CNT", 0);
    fixture::setMotor(board, "RampingUp", 1);
    board.set<uint8_t>("show_graph", 1);
    board.set<uint8_t>("show_temperature", 1);
    watch(2.5);
    EXPECT_EQ(line(), expectedLine(' ', "235"));
}

// A refused display write while the temperature changes sign: once the bus
// answers, the panel shows the sign of the reading, not the one it had.
TEST_F(Running, AFailedWriteLeavesNoWrongSign)
{
    board.lm75().setTemperature(-5.0);
    tap(Key::Centre);
    watch(2.5);
    ASSERT_EQ(line(), expectedLine('-', "050"));
    board.i2c().setFault(sim::I2cFault::DataRefused);
    board.lm75().setTemperature(30.0);
    watch(2.0);
    board.i2c().setFault(sim::I2cFault::None);
    watch(2.5);
    EXPECT_EQ(line(), expectedLine(' ', "300"));
}

}  // namespace
