// Commutation on the image: the step table with its clamp and disabled
// patterns, and the write order that keeps both switches of a phase from ever
// being on together.
#include "MotorBoard.h"

using fixture::gates;
using fixture::OFF;
using fixture::motor;
using fixture::setMotor;

namespace {

// Each test gets its own board with the main line held, so commutation comes from the test's calls
// or from a Hall interrupt. With mv at 300 an active gate's match value is 1800 - 300 = 1500.
class Commutation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::bringUp(board);
        setMotor(board, "Enable", 1);
        setMotor(board, "mv", 300);
    }
    sim::Board board{ROTORFW_ELF};
};

// Rows are filled by position. gates is in the order H1, L1, H2, L2, H3, L3; counted is the change
// in CMT_CNT over the call, as the rows share one board, and mvAfter shows whether a clamped mv
// was stored.
struct StepCase {
    const char* what;
    uint32_t enable, sp, brake, mv, step;
    std::array<uint32_t, 6> gates;
    uint32_t counted, mvAfter;
};

TEST_F(Commutation, StepTable)
{
    // An active gate matches at 1800 - mv: mv 0 gives 1800, while 5000 is cut to 1620 and gives
    // 180. The brake row does not use mv and puts 1620 itself on the high sides.
    const StepCase cases[] = {
        {"step 0: phase 1 high, 2 low", 1, 3000, 0, 300, 0, {1500, OFF, OFF, 1500, OFF, OFF}, 1, 300},
        {"step 3: phase 2 high, 1 low", 1, 3000, 0, 300, 3, {OFF, 1500, 1500, OFF, OFF, OFF}, 1, 300},
        {"step 5: phase 1 high, 3 low", 1, 3000, 0, 300, 5, {1500, OFF, OFF, OFF, OFF, 1500}, 1, 300},
        {"mv above the ceiling is clamped and stored", 1, 3000, 0, 5000, 1, {OFF, OFF, OFF, 180, 180, OFF}, 1, 1620},
        {"mv 0 gives the full period", 1, 3000, 0, 0, 2, {OFF, 1800, OFF, OFF, 1800, OFF}, 1, 0},
        {"zero set-point switches off", 1, 0, 0, 300, 0, {OFF, OFF, OFF, OFF, OFF, OFF}, 1, 300},
        {"disabled with brake: high sides at the ceiling", 0, 3000, 1, 300, 4, {1620, OFF, 1620, OFF, 1620, OFF}, 1, 300},
        {"invalid step: off, not counted", 1, 3000, 0, 300, 15, {OFF, OFF, OFF, OFF, OFF, OFF}, 0, 300},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        setMotor(board, "Enable", c.enable);
        setMotor(board, "sp", c.sp);
        setMotor(board, "Brake", c.brake);
        setMotor(board, "mv", c.mv);
        uint32_t count = motor(board, "CMT_CNT");
        board.call("vBLDC_Commutate", {c.step});
        EXPECT_EQ(gates(board), c.gates);
        EXPECT_EQ(motor(board, "CMT_CNT") - count, c.counted);
        EXPECT_EQ(motor(board, "mv"), c.mvAfter);
    }
}

TEST_F(Commutation, HallPatternSelectsTheStepOfTheDirection)
{
    struct HallCase {
        uint32_t direction, pattern, step;
    };
    // Where a pattern is listed with a valid step in both directions, the steps lie three apart:
    // pattern 5 is step 0 in direction 1 and step 3 in direction 0. Patterns 0 and 7 select 15,
    // which StepTable expects to switch off and not count.
    const HallCase cases[] = {
        {1, 5, 0}, {1, 4, 1}, {1, 6, 2}, {1, 2, 3}, {1, 3, 4}, {1, 1, 5}, {1, 7, 15}, {1, 0, 15},
        {0, 5, 3}, {0, 1, 2}, {0, 3, 1}, {0, 2, 0}, {0, 7, 15},
    };
    for (const HallCase& c : cases) {
        SCOPED_TRACE("direction " + std::to_string(c.direction) + ", pattern " + std::to_string(c.pattern));
        setMotor(board, "Direction", c.direction);
        // Pin s carries bit s of the pattern: 6 drives pins 1 and 2 high and pin 0 low.
        for (int s = 0; s < 3; ++s)
            board.gpio(2).drive(s, c.pattern >> s & 1);
        board.call("vBLDC_ReadHall");
        EXPECT_EQ(motor(board, "HALstate[0]"), c.pattern);
        EXPECT_EQ(motor(board, "CMT_step"), c.step);
    }
}

TEST_F(Commutation, StopWritesAllGatesOffAndNoField)
{
    board.call("vBLDC_Commutate", {0});
    // Read after the step, whose own count must not look like a change made by vBLDC_Stop.
    uint32_t count = motor(board, "CMT_CNT");
    board.call("vBLDC_Stop");
    EXPECT_EQ(gates(board), (std::array<uint32_t, 6>{OFF, OFF, OFF, OFF, OFF, OFF}));
    EXPECT_EQ(motor(board, "CMT_CNT"), count);
}

// Replays the traced gate writes of every transition between two patterns
// and checks each intermediate state of the registers: no phase ever holds
// two match values within the 1801-count cycle. (What the latched outputs do
// at each counter position is in latched_commutation_test.)
TEST_F(Commutation, NoIntermediateStateHasBothSwitchesOfAPhaseOn)
{
    // Values 0 to 5 run enabled; 66 and 67 run disabled, 66 with the brake and 67 without.
    const uint32_t patterns[] = {0, 1, 2, 3, 4, 5, 66, 67};
    auto apply = [&](uint32_t step) {
        setMotor(board, "Enable", step < 6);
        setMotor(board, "Brake", step == 66);
        board.call("vBLDC_Commutate", {step});
    };
    for (uint32_t from : patterns)
        for (uint32_t to : patterns) {
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            apply(from);
            // The replay starts from the registers as they stand, so gates not yet rewritten keep
            // their old values in each intermediate state.
            std::array<uint32_t, 6> g = gates(board);
            board.bus().clearTrace();
            board.bus().setTracing(true);
            apply(to);
            board.bus().setTracing(false);
            for (const sim::Access& a : board.bus().trace()) {
                int i = fixture::gateIndex(a.address);
                if (!a.write || i < 0)
                    continue;
                // The order of writes decides this check: when a phase goes from its high gate at
                // 1500 to its low gate at 1500, the high one must hold 65535 before the low one is
                // written, or both are at or below 1800.
                g[i] = a.value;
                for (int phase = 0; phase < 3; ++phase)
                    EXPECT_FALSE(g[2 * phase] <= 1800 && g[2 * phase + 1] <= 1800)
                        << "phase " << phase + 1 << " after the write to " << a.reg;
            }
        }
    EXPECT_TRUE(board.bridge().shootThroughs().empty());
}

// A Hall edge timed into the middle of a ramp step's gate writes waits until
// all six are written.
TEST(MainLoopCommutation, IsOneUnitAgainstThePort2Interrupt)
{
    // Tracing comes on last, so gate writes made during bring-up stay out of the counts.
    auto prepare = [](sim::Board& board) {
        fixture::bringUp(board);
        setMotor(board, "Enable", 1);
        setMotor(board, "RampingUp", 1);
        setMotor(board, "sp", 3000);
        board.bus().setTracing(true);
    };
    auto gateWrites = [](sim::Board& board) {
        std::vector<sim::Access> writes;
        for (const sim::Access& a : board.bus().trace())
            if (a.write && fixture::gateIndex(a.address) >= 0)
                writes.push_back(a);
        return writes;
    };
    // A first run without the edge measures when the six writes happen. The second board is
    // prepared the same way, so its writes are expected at the same times.
    sim::Board probe(ROTORFW_ELF);
    prepare(probe);
    probe.call("vBLDC_RampUp", {probe.address("Motor"), 3000});
    std::vector<sim::Access> alone = gateWrites(probe);
    ASSERT_EQ(alone.size(), 6u);

    sim::Board board(ROTORFW_ELF);
    prepare(board);
    sim::Clock::Event edge([&] { board.gpio(2).drive(1, !board.gpio(2).level(1)); });
    // Halfway between the second and the fifth write, hence inside the sequence.
    board.clock().schedule(edge, (alone[1].time + alone[4].time) / 2);
    board.call("vBLDC_RampUp", {board.address("Motor"), 3000});
    board.runFor(50e-6);
    std::vector<sim::Access> writes = gateWrites(board);
    ASSERT_EQ(writes.size(), 12u) << "the Hall edge commutes once, after the ramp step";
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(writes[i].value, alone[i].value);
    EXPECT_GT(writes[6].time, alone[5].time);
}

}  // namespace
