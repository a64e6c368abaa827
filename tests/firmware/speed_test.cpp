// Speed measurement, its zero-speed time-out, the open-loop ramp and the PI
// controller on the image.
#include "MotorBoard.h"

using fixture::motor;
using fixture::setMotor;

namespace {

constexpr uint32_t kSpeedTc = fixture::kTmr16b1 + 0x08, kSpeedTcr = fixture::kTmr16b1 + 0x04;

class Speed : public ::testing::Test {
protected:
    void SetUp() override { fixture::bringUp(board); }
    // The controller integrates only while the bridge drives: a driving step applied.
    void bridgeDriving()
    {
        setMotor(board, "Enable", 1);
        board.call("vBLDC_Commutate", {0});
    }
    sim::Board board{ROTORFW_ELF};
};

// 36 MHz / (55 + 1) = 642857 counts per second, 8 Hall A edges per revolution.
TEST_F(Speed, IntervalIsTakenModuloTheCounterAtItsRealRate)
{
    struct Case {
        uint32_t previous, now, rpm;
    };
    const Case cases[] = {
        {1000, 2636, 2947},      // 1636 counts
        {2636, 2636, 73},        // equal counts: a whole wrap, the lowest reading
        {0xFFFF, 0, 73},         // one count across the wrap: faster than the motor turns, no reading
        {65000, 100, 7580},      // 636 counts across the wrap
    };
    board.write32(kSpeedTcr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " to " + std::to_string(c.now));
        setMotor(board, "TMRval[0]", c.previous);
        board.write32(kSpeedTc, c.now);
        board.call("vBLDC_CalcRPM", {board.address("Motor")});
        EXPECT_EQ(motor(board, "RPM"), c.rpm);
        EXPECT_EQ(motor(board, "TMRval[0]"), c.now);
    }
}

TEST_F(Speed, NoEdgeForLongerThanOneWrapReadsZeroAndTheNextEdgeGivesNoReading)
{
    board.call("vBLDC_CalcRPM", {board.address("Motor")});
    setMotor(board, "RPM", 1234);
    fixture::runWithTimeout(board, 0.09);
    EXPECT_EQ(motor(board, "RPM"), 1234u) << "0.09 s is within one wrap (0.102 s)";
    fixture::runWithTimeout(board, 0.02);
    EXPECT_EQ(motor(board, "RPM"), 0u);

    board.call("vBLDC_CalcRPM", {board.address("Motor")});
    EXPECT_EQ(motor(board, "RPM"), 0u) << "the first edge after the gap";
    // The next edge 1000 counts later (1.556 ms): 642857 * 60 / 8 / 1000 rpm.
    board.write32(kSpeedTcr, 0);
    board.write32(kSpeedTc, (motor(board, "TMRval[0]") + 1000) & 0xFFFF);
    board.call("vBLDC_RPMTimeout", {board.address("Motor")});
    board.call("vBLDC_CalcRPM", {board.address("Motor")});
    EXPECT_EQ(motor(board, "RPM"), 4821u);
}

TEST_F(Speed, ZeroSetPointEndsTheRampAtItsFirstStepWithTheBridgeOff)
{
    setMotor(board, "Enable", 1);
    setMotor(board, "sp", 0);
    uint32_t count = motor(board, "CMT_CNT");
    board.call("vBLDC_RampUp", {board.address("Motor"), 0});
    EXPECT_EQ(fixture::gates(board), (std::array<uint32_t, 6>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(motor(board, "CMT_CNT"), count + 1);
    EXPECT_EQ(motor(board, "RampingUp"), 0u);

    setMotor(board, "RampingUp", 1);
    setMotor(board, "sp", 3000);
    board.call("vBLDC_RampUp", {board.address("Motor"), 3000});
    EXPECT_EQ(motor(board, "mv"), 50u) << "the pulse width starts again";
    EXPECT_EQ(motor(board, "CMT_step"), 2u) << "the forced steps go on";
}

TEST_F(Speed, RampForcesAscendingStepsWithRisingClampedPulseWidth)
{
    setMotor(board, "Enable", 1);
    setMotor(board, "sp", 4000);
    for (uint32_t n = 1; n <= 34; ++n) {
        board.call("vBLDC_RampUp", {board.address("Motor"), 4000});
        ASSERT_EQ(motor(board, "CMT_step"), n % 6) << "step " << n;
        ASSERT_EQ(motor(board, "mv"), std::min(50 * n, 1620u)) << "step " << n;
    }
    EXPECT_EQ(motor(board, "RampingUp"), 1u);
}

TEST_F(Speed, PiControllerTable)
{
    struct Case {
        const char* what;
        uint32_t sp, rpm;
        int32_t integrator;
        int32_t err;
        uint32_t mv;
        int32_t integratorAfter;
    };
    const Case cases[] = {
        {"below the set-point", 3000, 2000, 0, 1000, 500, 1000},
        {"the next run", 3000, 2000, 1000, 1000, 502, 2000},
        {"above, integrator carries", 3000, 3100, 100000, -100, 150, 99900},
        {"truncation toward zero, clamp at 0 holds", 3000, 3003, 0, -3, 0, 0},
        {"above the ceiling holds", 7000, 3000, 0, 4000, 2000, 0},
        {"just below the ceiling integrates", 6238, 3000, 0, 3238, 1619, 3238},
        {"at the ceiling holds", 6240, 3000, 0, 3240, 1620, 0},
    };
    setMotor(board, "Kp", 5);   // the law at a gain of 0.5, whose truncations the cases show
    bridgeDriving();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMotor(board, "sp", c.sp);
        setMotor(board, "RPM", c.rpm);
        setMotor(board, "err[1]", uint32_t(c.integrator));
        board.call("vPID_RPM", {board.address("Motor")});
        EXPECT_EQ(int32_t(motor(board, "err[0]")), c.err);
        EXPECT_EQ(motor(board, "mv"), c.mv);
        EXPECT_EQ(int32_t(motor(board, "err[1]")), c.integratorAfter);
    }
    setMotor(board, "mv", 2000);
    setMotor(board, "Enable", 1);
    board.call("vBLDC_Commutate", {0});
    EXPECT_EQ(motor(board, "mv"), 1620u) << "the next commutation clamps";
}

// The controller's law as first stated, with a double-precision sum: the
// firmware's integer sum must give the same output and integrator everywhere.
struct PiReference {
    int32_t err;
    uint32_t mv;
    int32_t integrator;
};
PiReference piReference(uint32_t sp, uint32_t rpm, int32_t integrator, int32_t kp, int32_t ki, uint32_t maxMv)
{
    auto wrap = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
    const int32_t err = int32_t(sp - rpm);
    const int32_t p = wrap(int64_t(err) * kp) / 10, i = wrap(int64_t(integrator) * ki) / 1000;
    const double temp = double(p) + double(i);
    const uint32_t mv = temp < 0 ? 0 : uint32_t(temp);
    return {err, mv, mv < maxMv && mv != 0 ? wrap(int64_t(integrator) + err) : integrator};
}

// Products that wrap, both terms at their largest magnitude with either
// sign, and sums on either side of 0. (A term is a 32-bit product divided by
// 10 or 1000, so the sum stays within 32 bits.)
TEST_F(Speed, PiControllerAtTheEdgesOfItsArithmetic)
{
    struct Case {
        uint32_t sp, rpm;
        int32_t integrator, kp, ki;
    };
    const Case cases[] = {
        {0, 0x80000000u, 0, 1, 1},                                  // the most negative error
        {0x7FFFFFFFu, 0, 0, 1, 1},                                  // the most positive error
        {0x7FFFFFFFu, 0, 0x7FFFFFFF, 1, 1},                         // both terms at their largest
        {0, 0x80000000u, INT32_MIN, 1, 1},                          // both at their most negative
        {0x7FFFFFFFu, 0, INT32_MIN, 1, 1},                          // a large sum with mixed signs
        {0, 0x7FFFFFFFu, 0x7FFFFFFF, 1, 1},
        {100000, 0, 0, 0x7FFFFFFF, 1},                              // a product that wraps
        {0, 100000, 0, 0x7FFFFFFF, 1},
        {3000, 2000, 0x40000000, 5, 4},                             // the integrator's product wraps
        {3000, 2000, -0x40000000, 5, 4},
        {3000, 3009, 4999, 5, 2},                                   // -0.9 + 9.998: truncated each
        {3000, 2991, -4999, 5, 2},                                  // 0.9 - 9.998
        {3000, 3000, 500, 5, 2},                                    // P 0, I 1
        {3000, 3002, 500, 5, 2},                                    // P -1, I 1: 0
        {3000, 3004, 500, 5, 2},                                    // -1: mv 0, integrator holds
        {6240, 3000, 0, 5, 2},                                      // at the ceiling
        {6239, 3000, 0, 5, 2},                                      // just below it
    };
    bridgeDriving();
    for (const Case& c : cases) {
        SCOPED_TRACE("sp " + std::to_string(c.sp) + ", RPM " + std::to_string(c.rpm) + ", integrator " +
                     std::to_string(c.integrator) + ", Kp " + std::to_string(c.kp) + ", Ki " + std::to_string(c.ki));
        setMotor(board, "sp", c.sp);
        setMotor(board, "RPM", c.rpm);
        setMotor(board, "err[1]", uint32_t(c.integrator));
        setMotor(board, "Kp", uint32_t(c.kp));
        setMotor(board, "Ki", uint32_t(c.ki));
        board.call("vPID_RPM", {board.address("Motor")});
        const PiReference want = piReference(c.sp, c.rpm, c.integrator, c.kp, c.ki, motor(board, "max_mv"));
        EXPECT_EQ(int32_t(motor(board, "err[0]")), want.err);
        EXPECT_EQ(motor(board, "mv"), want.mv);
        EXPECT_EQ(int32_t(motor(board, "err[1]")), want.integrator);
    }
}

// No double-precision arithmetic is left in the image.
TEST(Image, CarriesNoFloatingPointRoutines)
{
    sim::Board board(ROTORFW_ELF);
    for (const char* routine : {"__aeabi_dadd", "__aeabi_dmul", "__aeabi_i2d", "__aeabi_ui2d", "__aeabi_d2uiz",
                                "__aeabi_dcmplt", "__aeabi_idiv", "__divsi3"})
        EXPECT_THROW(board.address(routine), std::exception) << routine;
}

}  // namespace

namespace {

// The image's own unsigned division, which every quotient of the firmware
// (the speed reading's among them) goes through: the edges of its shift and
// subtract loop, a divisor with its top bit set, and quotients of every length.
TEST(Image, DividesAtTheEdges)
{
    sim::Board board(ROTORFW_ELF);
    struct Case {
        uint32_t n, d;
    } cases[] = {{0, 1},          {1, 1},          {7, 10},         {10, 10},        {4294967295u, 1},
                 {4294967295u, 10}, {4294967295u, 4294967295u}, {4294967294u, 4294967295u},
                 {2147483648u, 2147483647u}, {2147483647u, 2147483648u}, {38571420, 8}, {38571420, 25712},
                 {36000000, 56}, {1000000000, 3}, {123456789, 65536}};
    for (Case c : cases)
        EXPECT_EQ(board.call("__aeabi_uidiv", {c.n, c.d}), c.n / c.d) << c.n << " / " << c.d;
}

}  // namespace

// vBLDC_RPMTimeout as the main loop runs it, stepped one instruction at a
// time, with Hall A edges raised before chosen instructions of it.
class TimeoutAgainstEdges : public Speed {
protected:
    void SetUp() override
    {
        Speed::SetUp();
        board.motor().setLoadTorque(1.0);
        for (int s = 0; s < 3; ++s)
            board.gpio(2).drive(s, 5 >> s & 1);
        fixture::leaveHandlers(board);
    }

    void hallAEdge()
    {
        hallA = !hallA;
        board.gpio(2).drive(0, hallA);
    }

    // Hall C and B change as a turning rotor's do before its next Hall A edge,
    // which then is a reading (an A edge without them is none).
    void turnToHallA()
    {
        for (bool* level : {&hallC, &hallB}) {
            *level = !*level;
            board.gpio(2).drive(level == &hallC ? 2 : 1, *level);
            board.runFor(0.00001);
            fixture::leaveHandlers(board);
        }
    }

    void takeHallAEdge()
    {
        turnToHallA();
        hallAEdge();
        board.runFor(0.00001);
        fixture::leaveHandlers(board);
    }

    // Runs the check with an edge before each of its instructions in `edgesAt`;
    // returns its instructions in thread mode and the RPM the last edge left.
    std::pair<int, uint32_t> timeoutWithEdges(const std::vector<int>& edgesAt, uint32_t rpmBefore)
    {
        uint32_t saved[3] = {board.reg(sim::Reg::PC), board.reg(sim::Reg::LR), board.reg(sim::Reg::SP)};
        board.setReg(sim::Reg::R0, board.address("Motor"));
        board.setReg(sim::Reg::LR, sim::Core::kCallTrap | 1);
        board.setReg(sim::Reg::SP, (saved[2] - 64) & ~7u);
        board.setReg(sim::Reg::PC, board.address("vBLDC_RPMTimeout") & ~1u);
        int instructions = 0;
        uint32_t left = rpmBefore;
        bool inHandler = false;
        for (;;) {
            if (board.exceptions().depth() == 0) {
                if (inHandler)
                    left = motor(board, "RPM");
                inHandler = false;
                if (std::count(edgesAt.begin(), edgesAt.end(), instructions))
                    hallAEdge();
                ++instructions;
            } else {
                inHandler = true;
            }
            sim::Stop stop = board.step();
            if (stop.reason == sim::Stop::Returned)
                break;
            EXPECT_EQ(stop.reason, sim::Stop::Step) << stop.text;
            if (instructions > 400)
                break;
        }
        board.setReg(sim::Reg::PC, saved[0]);
        board.setReg(sim::Reg::LR, saved[1]);
        board.setReg(sim::Reg::SP, saved[2]);
        fixture::leaveHandlers(board);
        return {instructions, left};
    }

    // An edge 1000 counts on reads the speed of that interval.
    void nextEdgeReads()
    {
        board.runFor(1000.0 / 642857);
        fixture::leaveHandlers(board);
        const uint32_t from = motor(board, "TMRval[0]");
        takeHallAEdge();
        const uint32_t ticks = (motor(board, "TMRval[0]") - from) & 0xFFFF;
        EXPECT_EQ(motor(board, "RPM"), 642857u * 60 / (8 * ticks)) << "after " << ticks << " counts";
    }

    bool hallA = true, hallB = false, hallC = true;
};

TEST_F(TimeoutAgainstEdges, NoEdgeAtAnyInstructionLeavesAWrongReadingOrStaleState)
{
    struct Case {
        const char* what;
        double polled, after;   // seconds with the 10 ms checks, then since the last
        int edges;   // raised before consecutive instructions
    };
    const Case cases[] = {
        {"after a gap of more than a wrap, one edge", 0.09, 0.015, 1},
        {"after a gap of more than a wrap, two edges", 0.09, 0.015, 2},
        {"within a wrap, one edge", 0.09, 0.005, 1},
        {"within a wrap, two edges", 0.09, 0.005, 2},
    };
    for (const Case& c : cases) {
        int length = 1;
        for (int at = -1; at < length; ++at) {
            SCOPED_TRACE(std::string(c.what) + " before instruction " + std::to_string(at));
            takeHallAEdge();
            board.call("vBLDC_RPMTimeout", {board.address("Motor")});
            setMotor(board, "RPM", 1234);
            fixture::runWithTimeout(board, c.polled);
            board.runFor(c.after);
            fixture::leaveHandlers(board);
            std::vector<int> edgesAt;
            for (int e = 0; at >= 0 && e < c.edges; ++e)
                edgesAt.push_back(at + e);
            if (at >= 0)
                turnToHallA();
            auto [instructions, left] = timeoutWithEdges(edgesAt, 1234);
            if (at < 0)
                length = instructions;   // undisturbed
            const bool stale = c.polled + c.after > 0.102;
            if (at < 0)
                EXPECT_EQ(motor(board, "RPM"), stale ? 0u : 1234u);
            else
                EXPECT_EQ(motor(board, "RPM"), left) << "what the last edge left";
            if (at >= 0 && c.edges == 1)
                EXPECT_EQ(left == 0, stale) << "the first edge after the gap gives no reading";
            if (at < 0 && stale) {
                takeHallAEdge();
                EXPECT_EQ(motor(board, "RPM"), 0u) << "the first edge after the gap";
            }
            nextEdgeReads();
        }
        EXPECT_GT(length, 5) << c.what;
    }
}
