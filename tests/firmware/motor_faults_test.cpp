// The running image when a sensor, the rotor or a start goes wrong: a Hall
// line stuck, the rotor held, glitch trains on a line, the bridge off while
// the controller runs, the hand-over from the ramp, and keys before the main
// loop. Each run starts from one booted board (or one at 3000 rpm in closed
// loop).
#include "MotorBoard.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Key = sim::Joystick::Key;
using sim::HallLines;
using fixture::motor;
using fixture::setMotor;

using fixture::kBounce;
constexpr uint32_t kHallFault = 1, kHeldFault = 2;   // motor_fault
constexpr uint32_t kLowest = 400;                    // the lowest set-point the loop holds

void tapAndSettle(sim::Board& board, Key key)
{
    board.joystick().press(key, kBounce);
    board.runFor(0.1);
    board.joystick().release(key, kBounce);
    board.runFor(0.01);
}

// Started at the default 3000 rpm and settled in closed loop.
const std::vector<uint8_t>& at3000()
{
    static const std::vector<uint8_t> state = [] {
        sim::Board board(ROTORFW_ELF);
        board.restoreState(fixture::bootedAfterBanner());
        tapAndSettle(board, Key::Centre);
        board.runFor(8);
        return board.saveState();
    }();
    return state;
}

struct Faults : ::testing::Test {
    sim::Board board{ROTORFW_ELF};

    void TearDown() override { EXPECT_TRUE(board.bridge().shootThroughs().empty()) << "both switches of a phase on"; }

    uint32_t fault() { return uint32_t(sim::readInteger(board, "motor_fault")); }
    double trueRpm() { return std::fabs(board.motor().speedRpm()); }
    // The last report line's run state.
    std::string reportedState()
    {
        const std::string& text = board.serial().text();
        size_t end = text.rfind('\n');
        size_t from = text.rfind('\n', end - 1);
        std::string line = text.substr(from + 1, end - from - 1);
        return line.find("Disabled") != std::string::npos ? "Disabled"
               : line.find("Enabled") != std::string::npos ? "Enabled" : line;
    }
    // Started from the booted board at `sp`, run until the ramp has handed over.
    void startAt(uint32_t sp, bool cw = true)
    {
        board.restoreState(fixture::bootedAfterBanner());
        setMotor(board, "sp", sp);
        setMotor(board, "Direction", cw ? 1 : 0);
        tapAndSettle(board, Key::Centre);
        ASSERT_EQ(board.runUntil([&] { return motor(board, "RampingUp") == 0; }, 10).reason, sim::Stop::Condition);
    }
    // Runs `seconds` until Enable clears: the time it took, or -1.
    double untilStopped(double seconds, double* fastest = nullptr)
    {
        const double from = board.seconds();
        while (board.seconds() < from + seconds) {
            board.runFor(1e-4);
            if (fastest)
                *fastest = std::max(*fastest, trueRpm());
            if (motor(board, "Enable") == 0)
                return board.seconds() - from;
        }
        return -1;
    }
    // Holds a line at the other level such that the lines show a valid
    // pattern one sector on; a line held already stays.
    void forceAValidStep()
    {
        int pattern = 0;
        for (int line = 0; line < 3; ++line)
            pattern |= board.hall().level(line) << line;
        for (int line = 0; line < 3; ++line) {
            const int next = pattern ^ 1 << line;
            if (board.hall().held(line) == HallLines::Free && next != 0 && next != 7) {
                board.hall().hold(line, next >> line & 1 ? HallLines::High : HallLines::Low);
                return;
            }
        }
        FAIL() << "no line to force from pattern " << pattern;
    }
    // Within `bound` s (watched for `seconds`): Enable cleared for `why`, the bridge off.
    void expectStopped(double bound, double seconds, uint32_t why)
    {
        const double off = untilStopped(seconds);
        EXPECT_GE(off, 0) << "still enabled " << seconds << " s after";
        EXPECT_LE(off, bound);
        EXPECT_EQ(fault(), why);
        board.runFor(0.001);
        EXPECT_FALSE(board.bridge().energised());
    }
};

// A line held high or low while the rotor turns at 3000 rpm: the bridge off
// and the motor disabled within 50 ms, never faster than the set-point's
// 10 %, the report saying so; a start after the line is sound starts normally.
TEST_F(Faults, AStuckHallLineSwitchesTheBridgeOffAndAStartAfterItRuns)
{
    for (int line = 0; line < 3; ++line)
        for (HallLines::Hold hold : {HallLines::High, HallLines::Low}) {
            SCOPED_TRACE(std::string("Hall ") + char('A' + line) + (hold == HallLines::High ? " high" : " low"));
            board.restoreState(at3000());
            board.hall().hold(line, hold);
            double fastest = 0;
            const double off = untilStopped(0.5, &fastest);
            EXPECT_GE(off, 0) << "still enabled 0.5 s after";
            EXPECT_LE(off, 0.05);
            EXPECT_LE(fastest, 3300);
            EXPECT_EQ(fault(), kHallFault);
            board.runFor(0.001);
            EXPECT_FALSE(board.bridge().energised());
            board.runFor(1.1);
            EXPECT_EQ(motor(board, "Enable"), 0u) << "no restart by itself";
            EXPECT_EQ(reportedState(), "Disabled");
            if (line == 0 && hold == HallLines::High) {
                board.hall().hold(line, HallLines::Free);
                tapAndSettle(board, Key::Centre);
                board.runFor(10);
                EXPECT_EQ(motor(board, "Enable"), 1u);
                EXPECT_EQ(fault(), 0u);
                EXPECT_NEAR(double(motor(board, "RPM")), 3000, 60) << "a start with sound lines";
            }
        }
}

// Two lines held at once at 3000 rpm: the third line's changes are no
// turning rotor, and the bridge goes off within 50 ms.
TEST_F(Faults, TwoHeldHallLinesSwitchTheBridgeOff)
{
    // At opposite levels: at the same level they give a lasting 0 or 7.
    struct Case {
        const char* what;
        int high, low;
    } cases[] = {{"A high, B low", 0, 1}, {"B high, C low", 1, 2}, {"C high, A low", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.restoreState(at3000());
        board.hall().hold(c.high, HallLines::High);
        board.hall().hold(c.low, HallLines::Low);
        expectStopped(0.05, 0.5, kHallFault);
    }
}

// The rotor held at 3000 rpm while a line carries a glitch train: the pulses
// bring no sector turned, and the bridge goes off within 1 s as without them
// (the rotor braked to a stand may also show a line that stays).
TEST_F(Faults, AGlitchTrainOnAHeldRotorIsNoMovement)
{
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(std::string("Hall ") + char('A' + line));
        startAt(3000);
        board.runFor(1);
        board.motor().setLoadTorque(1.0);
        board.hall().pulse(line, 20e3, 1e-6, 1.5);
        const double off = untilStopped(1.5);
        EXPECT_GE(off, 0) << "still driving 1.5 s after";
        EXPECT_LE(off, 1.0);
        EXPECT_NE(fault(), 0u);
    }
}

// The rotor held in closed loop and in the ramp: off within 1 s of the
// output driving a current, and disabled, also when lines forced to the other
// level meanwhile show a sector or two (a held line's edge is no turn).
// Reversing, or a start at the lowest set-point, is no held rotor.
TEST_F(Faults, AHeldRotorIsSwitchedOffAndReversalOrALowSetPointIsNot)
{
    struct Case {
        const char* what;
        uint32_t sp;
        bool inRamp;
        int forced = 0;   // lines forced, one every 0.4 s, each a one-line step to a valid pattern
    } cases[] = {{"at 600 rpm", 600, false},
                 {"at 3000 rpm", 3000, false},
                 {"in the ramp", 3000, true},
                 {"in the ramp, two lines forced", 3000, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inRamp) {
            board.restoreState(fixture::bootedAfterBanner());
            board.motor().setLoadTorque(1.0);
            tapAndSettle(board, Key::Centre);
            // No current flows below half the period: the ramp gets there after about 1.8 s.
            ASSERT_EQ(board.runUntil([&] { return motor(board, "mv") > 900; }, 3).reason, sim::Stop::Condition);
        } else {
            startAt(c.sp);
            board.runFor(3);
            board.motor().setLoadTorque(1.0);
        }
        double bound = 1.0;
        for (int n = 0; n < c.forced && untilStopped(0.4) < 0; ++n) {
            bound -= 0.4;
            forceAValidStep();
        }
        expectStopped(bound, 1.5, kHeldFault);
    }

    startAt(3000);
    board.runFor(2);
    tapAndSettle(board, Key::Right);
    board.runFor(4);
    EXPECT_EQ(motor(board, "Enable"), 1u) << "a reversal";
    EXPECT_LT(board.motor().speedRpm(), -2000);
    startAt(kLowest);
    board.runFor(6);
    EXPECT_EQ(motor(board, "Enable"), 1u) << "the lowest set-point";
    EXPECT_EQ(fault(), 0u);
}

// A rotor held while it turns, in closed loop and in the ramp: the bridge off
// within two electrical revolutions or 50 ms, as for a stuck line (a stuck
// line's wrong step can lock the rotor before the line shows), not after the
// 0.5 s a rotor that never turned has.
TEST_F(Faults, ARotorThatStopsTurningIsSwitchedOffWithinTwoRevolutions)
{
    struct Case {
        const char* what;
        uint32_t sp;
        uint32_t rampRpm;   // held in the ramp once it turns this fast; 0: in closed loop
    } cases[] = {{"at the lowest set-point", kLowest, 0}, {"at 600 rpm", 600, 0}, {"at 3000 rpm", 3000, 0},
                 {"at 4100 rpm", 4100, 0}, {"in the ramp at 400 rpm", 3000, 400}, {"in the ramp at 1500 rpm", 3000, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rampRpm) {
            board.restoreState(fixture::bootedAfterBanner());
            tapAndSettle(board, Key::Centre);
            ASSERT_EQ(board.runUntil([&] { return trueRpm() >= c.rampRpm; }, 5).reason, sim::Stop::Condition);
            ASSERT_EQ(motor(board, "RampingUp"), 1u);
        } else {
            startAt(c.sp);
            board.runFor(3);
        }
        const double rpm = trueRpm();
        board.motor().setLoadTorque(1.0);
        expectStopped(std::max(0.05, 2 * 60 / (rpm * 4)), 1.5, kHeldFault);
    }
}

// Once the rotor turns in the ramp (at 1000 rpm, then loaded), each ramp step
// raises the output on the step the Hall lines give: a step forced against
// the turning rotor braked it, and under a load reversed or held it.
TEST_F(Faults, TheRampDoesNotForceAStepAgainstATurningRotor)
{
    for (double load : {0.0, 0.01, 0.02}) {
        SCOPED_TRACE("load " + std::to_string(load) + " N m");
        board.restoreState(fixture::bootedAfterBanner());
        tapAndSettle(board, Key::Centre);
        ASSERT_EQ(board.runUntil([&] { return board.motor().speedRpm() > 1000; }, 5).reason, sim::Stop::Condition);
        board.motor().setLoadTorque(load);
        board.runFor(0.3);   // slowed by the load
        double lowest = 1e9, highest = 0;
        while (motor(board, "RampingUp") != 0 && motor(board, "Enable") != 0 && board.seconds() < 30) {
            board.runFor(1e-4);
            highest = std::max(highest, board.motor().speedRpm());
            lowest = std::min(lowest, board.motor().speedRpm() / highest);
        }
        EXPECT_EQ(motor(board, "Enable"), 1u);
        EXPECT_GT(lowest, 0.9) << "of the highest speed before";
    }
}

// A line that stays for longer than the time base's 16-bit wrap (0.1 s) has
// changed when it changes, whatever the count then reads: its first change,
// 100 counts short of a whole wrap after a start, was taken for a glitch (a
// change within 200 us of its last), Hall A then read as stuck while the
// others moved, and the start was stopped.
TEST_F(Faults, ALineQuietForLongerThanTheTimeBasesWrapIsNoGlitch)
{
    constexpr uint32_t kTimeBaseCount = fixture::kTmr16b1 + 0x08;
    constexpr double kCountsPerSecond = 36e6 / 56;
    board.restoreState(fixture::bootedAfterBanner());
    board.motor().setLoadTorque(1.0);   // the rotor stays; the lines are the test's
    auto set = [&](int line, bool high) { board.hall().hold(line, high ? HallLines::High : HallLines::Low); };
    set(0, true), set(1, false), set(2, false);   // pattern 1
    board.runFor(0.01);
    const uint32_t startedAt = board.read32(kTimeBaseCount);
    board.joystick().press(Key::Centre);
    board.runFor(0.05);
    board.joystick().release(Key::Centre);
    ASSERT_EQ(motor(board, "Enable"), 1u);
    // A rotor that turns back and on: C, C and B move, then A, C and B.
    for (auto [line, high] : {std::pair{2, true}, {2, false}, {1, true}}) {
        board.runFor(0.01);
        set(line, high);
    }
    const uint32_t target = (startedAt - 100) & 0xFFFF;
    board.runFor(((target - board.read32(kTimeBaseCount)) & 0xFFFF) / kCountsPerSecond - 1e-4);
    auto countsPast = [&] { return (board.read32(kTimeBaseCount) - target) & 0xFFFF; };
    ASSERT_EQ(board.runUntil([&] { return countsPast() < 0x8000; }, 0.001).reason, sim::Stop::Condition);
    ASSERT_LT(countsPast(), 40u);
    set(0, false);
    for (auto [line, high] : {std::pair{2, true}, {1, false}}) {
        board.runFor(0.01);
        set(line, high);
    }
    board.runFor(0.02);
    EXPECT_EQ(motor(board, "Enable"), 1u);
    EXPECT_EQ(fault(), 0u);
}

// Trains of 1 us pulses for 100 ms at 3000 rpm: no reading above twice the
// top set-point, the motor still enabled, the 10 ms task still running, and
// the speed back within 2 % soon after.
TEST_F(Faults, GlitchTrainsAreNoSpeedAndTheMotorRunsOn)
{
    struct Case {
        int line;
        double rate;
    } cases[] = {{0, 50e3}, {0, 100e3}, {0, 200e3}, {1, 200e3}, {2, 100e3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Hall ") + char('A' + c.line) + " at " + std::to_string(int(c.rate / 1e3)) + " kHz");
        board.restoreState(at3000());
        const uint32_t dueBefore = board.get<uint32_t>("cnt_5ms");
        board.hall().pulse(c.line, c.rate, 1e-6, 0.1);
        uint32_t highest = 0;
        for (int i = 0; i < 2000; ++i) {
            board.runFor(5e-5);
            highest = std::max(highest, motor(board, "RPM"));
        }
        EXPECT_LE(highest, 8200u);
        EXPECT_GE(board.get<uint32_t>("cnt_5ms") - dueBefore, 9u) << "the 10 ms task ran through the train";
        board.runFor(0.5);
        EXPECT_EQ(motor(board, "Enable"), 1u);
        EXPECT_NEAR(double(motor(board, "RPM")), 3000, 60);
    }
}

// A 200 kHz train of 1 us pulses on the stopped motor's Hall B, between two
// valid patterns (each edge a move the Hall path notes): the port-2 handler
// leaves the tick and the 10 ms task their share of the core.
TEST_F(Faults, AGlitchTrainOnAStoppedMotorLeavesTheTickItsShare)
{
    board.restoreState(fixture::bootedAfterBanner());
    board.hall().hold(0, HallLines::High);
    board.hall().hold(2, HallLines::Low);
    board.runFor(0.05);
    const uint32_t ticks = board.get<uint32_t>("SysTick_cntr"), dueBefore = board.get<uint32_t>("cnt_5ms");
    board.hall().pulse(1, 200e3, 1e-6, 0.05);
    board.runFor(0.05);
    EXPECT_GE(board.get<uint32_t>("SysTick_cntr") - ticks, 45u);
    EXPECT_GE(board.get<uint32_t>("cnt_5ms") - dueBefore, 4u) << "the 10 ms task ran through the train";
}

// A start after a stop in the ramp ramps from nothing again: it began at the
// output the stopped ramp had reached and kicked the rotor past its set-point.
TEST_F(Faults, AStartAfterAStopInTheRampRampsFromNothing)
{
    board.restoreState(fixture::bootedAfterBanner());
    board.motor().setLoadTorque(1.0);
    tapAndSettle(board, Key::Centre);
    ASSERT_EQ(board.runUntil([&] { return motor(board, "mv") > 900; }, 3).reason, sim::Stop::Condition);
    tapAndSettle(board, Key::Centre);
    ASSERT_EQ(motor(board, "Enable"), 0u);
    board.motor().setLoadTorque(0);
    board.runFor(0.5);
    tapAndSettle(board, Key::Centre);
    ASSERT_EQ(motor(board, "Enable"), 1u);
    ASSERT_EQ(board.runUntil([&] { return motor(board, "mv") <= 100; }, 0.2).reason, sim::Stop::Condition)
        << "the ramp's first steps";
}

// While the bridge is off the controller's integrator holds: at a Hall
// pattern of 0 or 7 (all off) and at a zero set-point while the rotor coasts.
TEST_F(Faults, TheIntegratorHoldsWhileTheBridgeIsOff)
{
    fixture::bringUp(board, false);
    board.motor().setLoadTorque(1.0);
    struct Case {
        const char* what;
        uint32_t step, sp, rpm;   // step 15: what patterns 0 and 7 select
        bool integrates;
    } cases[] = {
        {"pattern 0 or 7: all off", 15, 3000, 0, false},
        {"zero set-point, coasting", 0, 0, 500, false},
        {"driving", 0, 3000, 2000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMotor(board, "Enable", 1);
        setMotor(board, "sp", c.sp);
        board.call("vBLDC_Commutate", {c.step});
        setMotor(board, "err[1]", 600000);
        for (int i = 0; i < 10; ++i) {
            setMotor(board, "RPM", c.rpm);
            board.call("vPID_RPM", {board.address("Motor")});
        }
        if (c.integrates)
            EXPECT_EQ(int32_t(motor(board, "err[1]")), 600000 + 10 * int32_t(c.sp - c.rpm));
        else
            EXPECT_EQ(int32_t(motor(board, "err[1]")), 600000);
    }
}

// From a start the controller takes over from the ramp's output: the rotor
// never falls below half its set-point after the hand-over and settles within
// 2 %. A set-point below the lowest the loop holds runs at that speed.
TEST_F(Faults, AfterTheHandOverTheRotorKeepsItsSpeed)
{
    struct Case {
        uint32_t sp;
        bool cw;
        double runs;   // the speed it settles at
    } cases[] = {{kLowest, true, kLowest}, {450, false, 450}, {3000, true, 3000}, {4100, true, 4100},
                 {100, true, kLowest}};
    for (const Case& c : cases) {
        SCOPED_TRACE("set-point " + std::to_string(c.sp) + (c.cw ? " CW" : " CCW"));
        startAt(c.sp, c.cw);
        double lowest = 1e9;
        for (int i = 0; i < 500; ++i) {
            board.runFor(0.01);
            lowest = std::min(lowest, trueRpm());
        }
        EXPECT_GE(lowest, c.runs / 2) << "after the hand-over";
        board.runFor(10);
        double low = 1e9, high = 0;
        for (int i = 0; i < 100; ++i) {
            board.runFor(0.01);
            low = std::min(low, double(motor(board, "RPM")));
            high = std::max(high, double(motor(board, "RPM")));
        }
        EXPECT_GE(low, c.runs * 0.98);
        EXPECT_LE(high, c.runs * 1.02);
        EXPECT_EQ(motor(board, "Enable"), 1u);
    }
}

// Keys pressed in the wait before the banner or while it goes out change
// neither the motor nor the panel once the loop runs.
TEST_F(Faults, KeysBeforeTheMainLoopChangeNothing)
{
    static const std::vector<uint8_t> inTheWait = [] {
        sim::Board b(ROTORFW_ELF);
        b.runUntil("UARTInit", 30);
        return b.saveState();
    }();
    struct Case {
        const char* what;
        Key key;
        bool inBanner;   // else 1 s into the 5 s wait
    } cases[] = {{"centre in the wait", Key::Centre, false}, {"left in the banner", Key::Left, true},
                 {"up in the wait", Key::Up, false},        {"right in the banner", Key::Right, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.restoreState(inTheWait);
        if (c.inBanner)
            ASSERT_EQ(board.runUntil([&] { return !board.serial().bytes().empty(); }, 7).reason, sim::Stop::Condition);
        else
            board.runFor(1);
        const std::string panel = board.oled().text();
        board.joystick().press(c.key, kBounce);
        board.runFor(0.01);
        board.joystick().release(c.key, kBounce);
        ASSERT_EQ(board.runUntilAny({"Call_5ms"}, 6).reason, sim::Stop::Symbol);
        board.runFor(0.5);
        EXPECT_EQ(motor(board, "Enable"), 0u);
        EXPECT_EQ(motor(board, "sp"), 3000u);
        EXPECT_EQ(motor(board, "Direction"), 1u);
        EXPECT_EQ(board.get<uint8_t>("show_graph"), 0u);
        EXPECT_EQ(board.oled().text(), panel) << "the last start-up screen stays";
    }
}


// Taps on the booted board while a 200 kHz train of 1 us pulses on a Hall
// line, with another line held, keeps the port-2 handler busy most of the
// time (each edge gives a pattern the handler checks): the tick, the lowest
// interrupt, loses counts meanwhile, yet a press 22 to 40 ms after the last
// release counts, and only once.
TEST_F(Faults, APressCountsWhileAPulseTrainKeepsThePort2HandlerBusy)
{
    board.restoreState(fixture::bootedAfterBanner());
    board.hall().hold(1, HallLines::High);
    for (double gap : {0.022, 0.026, 0.04}) {
        SCOPED_TRACE("pressed " + std::to_string(gap) + " s after the release");
        const uint32_t sp = motor(board, "sp");
        board.joystick().press(Key::Up, 0.002);
        board.runFor(0.03);
        board.hall().pulse(2, 200e3, 1e-6, gap + 0.01);
        board.runFor(0.005);
        board.joystick().release(Key::Up);
        board.runFor(gap);
        board.joystick().press(Key::Up, 0.001);
        board.runFor(0.03);
        board.joystick().release(Key::Up, 0.002);
        board.runFor(0.1);
        EXPECT_EQ(motor(board, "sp"), sp + 100);
    }
}

}  // namespace
