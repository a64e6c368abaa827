// Speed measurement, its zero-speed time-out, the open-loop ramp and the PI
// controller on the image.
#include "MotorBoard.h"

using fixture::motor;
using fixture::setMotor;

namespace {

constexpr uint32_t kTc = fixture::kTmr16b1 + 0x08, kTcr = fixture::kTmr16b1 + 0x04;

class Speed : public ::testing::Test {
protected:
    void SetUp() override { fixture::bringUp(board); }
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
        {0xFFFF, 0, 4821427},    // one count across the wrap
        {65000, 100, 7580},      // 636 counts across the wrap
    };
    board.write32(kTcr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " to " + std::to_string(c.now));
        setMotor(board, "TMRval[0]", c.previous);
        board.write32(kTc, c.now);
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
    board.write32(kTcr, 0);
    board.write32(kTc, (motor(board, "TMRval[0]") + 1000) & 0xFFFF);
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

}  // namespace
