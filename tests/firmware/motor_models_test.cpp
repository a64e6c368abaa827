// The event-driven motor against the fixed-step reference, with the firmware
// driving both: a start from the centre key through the ramp and the hand-over,
// then a reversal at speed.
#include "MotorBoard.h"

#include <cmath>

using Key = sim::Joystick::Key;

namespace {

struct HallEdge {
    sim::Ticks at;
    int line;
    bool level;
};

struct Drive {
    std::vector<HallEdge> edges;
    double rpmBeforeReversal, rpmAtEnd;
    uint64_t cycles;
};

void tap(sim::Board& board, Key key)
{
    board.joystick().press(key, 0.003);
    board.runFor(0.05);
    board.joystick().release(key, 0.003);
}

Drive startAndReverse(sim::MotorModel model)
{
    sim::Board board(ROTORFW_ELF);
    board.restoreState(fixture::bootedAfterBanner());
    board.motor().setModel(model);
    Drive run{};
    auto pins = board.hall().onLine;
    board.hall().onLine = [&](int line, bool level) {
        run.edges.push_back({board.now(), line, level});
        pins(line, level);
    };
    tap(board, Key::Centre);
    board.runFor(3.5);
    run.rpmBeforeReversal = board.motor().speedRpm();
    tap(board, Key::Right);
    board.runFor(1.0);
    run.rpmAtEnd = board.motor().speedRpm();
    run.cycles = board.cycles();
    return run;
}

TEST(MotorModels, TheEventModelGivesTheReferencesHallEdgesOverAStartAndAReversal)
{
    Drive event = startAndReverse(sim::MotorModel::Event);
    Drive reference = startAndReverse(sim::MotorModel::Reference);
    ASSERT_GT(reference.rpmBeforeReversal, 2000) << "started CW";
    ASSERT_LT(reference.rpmAtEnd, -1000) << "reversed";
    ASSERT_GT(reference.edges.size(), 300u);
    ASSERT_EQ(event.edges.size(), reference.edges.size());
    constexpr sim::Ticks kBound = 2 * sim::Clock::kTicksPerSecond / 1000000;   // 2 us
    for (size_t n = 0; n < event.edges.size(); ++n) {
        const HallEdge &e = event.edges[n], &r = reference.edges[n];
        ASSERT_EQ(e.line, r.line) << "edge " << n;
        ASSERT_EQ(e.level, r.level) << "edge " << n;
        sim::Ticks apart = e.at > r.at ? e.at - r.at : r.at - e.at;
        ASSERT_LE(apart, kBound) << "edge " << n << " at " << sim::Clock::format(r.at);
    }
    EXPECT_EQ(event.rpmAtEnd, reference.rpmAtEnd);
    EXPECT_EQ(event.cycles, reference.cycles) << "the firmware ran the same cycles";
}

// A checkpoint taken while the event model has steps worked out ahead runs on
// as the run that took it does.
TEST(MotorModels, ACheckpointInTheMiddleOfWorkedOutStepsRunsOnTheSame)
{
    sim::Board board(ROTORFW_ELF);
    board.restoreState(fixture::bootedAfterBanner());
    tap(board, Key::Centre);
    board.runFor(3.0);
    board.runFor(0.0000123);   // inside a step and inside a run of steps
    std::vector<uint8_t> state = board.saveState();
    board.runFor(0.2);
    sim::Board resumed(ROTORFW_ELF);
    resumed.restoreState(state);
    resumed.runFor(0.2);
    EXPECT_EQ(resumed.motor().speedRpm(), board.motor().speedRpm());
    EXPECT_EQ(resumed.motor().current(0), board.motor().current(0));
    EXPECT_EQ(resumed.cycles(), board.cycles());
}

}  // namespace
