// Commutation on the image against the latched PWM outputs: every transition
// between the driving steps, brake and off, with the output raised and
// lowered, timed so that each gate write of a phase lands just before, at and
// just after each match value of that phase and its cycle start; from the
// main line and, between driving steps, from a Hall edge. No span with both
// switches of a phase on, and the final match values of the step table.
#include "MotorBoard.h"

#include <cstdio>
#include <map>
#include <set>

using fixture::kStepHigh, fixture::kStepLow, fixture::OFF;
using fixture::setMotor;

namespace {

constexpr uint32_t kPeriod = 1800, kCycleCounts = 1801, kBrake = 1620;
constexpr sim::Ticks kTicksPerCount = 20;
constexpr sim::Ticks kCycleTicks = kCycleCounts * kTicksPerCount;
constexpr uint32_t kPatterns[] = {0, 1, 2, 3, 4, 5, 66, 67};
constexpr sim::Board::TimerId kPhaseTimer[3] = {sim::Board::TMR32B0, sim::Board::TMR16B0, sim::Board::TMR32B1};
// The Hall pattern selecting each driving step (fixture::kStepHigh, kStepLow), by direction.
constexpr int kPattern[2][6] = {{2, 3, 1, 5, 4, 6}, {5, 4, 6, 2, 3, 1}};   // CCW, CW

std::array<uint32_t, 6> stepGates(uint32_t step, uint32_t mv)
{
    std::array<uint32_t, 6> g{OFF, OFF, OFF, OFF, OFF, OFF};
    if (step < 6)
        g[kStepHigh[step]] = g[kStepLow[step]] = kPeriod - mv;
    if (step == 66)
        g[0] = g[2] = g[4] = kBrake;
    return g;
}

std::string name(uint32_t step) { return step == 66 ? "brake" : step == 67 ? "off" : "step " + std::to_string(step); }

class LatchedCommutation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::bringUp(board, false);
        board.write32(fixture::kSysTick, 0);   // no tick to be inside of when a call is made
        board.motor().setLoadTorque(1.0);   // the rotor stays put: only the test moves the Hall lines
        setMotor(board, "sp", 3000);
        setMotor(board, "Direction", 1);
    }

    // Applies `step` with output `mv` from the main line, or for a driving step through a Hall edge.
    void apply(uint32_t step, uint32_t mv, bool hall)
    {
        // A start for each driving step: the Hall sequences here are no rotor's,
        // and the Hall checks would take them for a sensor fault.
        if (step < 6)
            board.call("vBLDC_Start", {board.address("Motor")});
        else
            setMotor(board, "Enable", 0);
        setMotor(board, "Brake", step == 66);
        setMotor(board, "mv", mv);
        if (hall) {
            for (int s = 0; s < 3; ++s)
                board.gpio(2).drive(s, kPattern[direction][step] >> s & 1);
            // The handler's end: an edge of a line whose flag it has not cleared yet would be lost.
            board.runFor(1e-6);
            fixture::leaveHandlers(board);
        } else {
            board.call("vBLDC_Commutate", {step});
        }
    }
    // `from` applied long enough ago that every gate disarmed before it is off.
    void settle(uint32_t from, uint32_t mv, bool hall)
    {
        if (hall) {
            // A Hall edge needs a change of pattern: through pattern 7, which switches off.
            for (int s = 0; s < 3; ++s)
                board.gpio(2).drive(s, true);
            board.runFor(4 * kCycleTicks / 720e6);
        }
        apply(from, mv, hall);
        board.runFor(4 * kCycleTicks / 720e6);
    }
    uint32_t countAt(int phase, sim::Ticks t)
    {
        sim::Timer& timer = board.timer(kPhaseTimer[phase]);
        sim::Ticks back = board.now() - t;
        return uint32_t((timer.counter() + kCycleCounts * 1000 - back / kTicksPerCount) % kCycleCounts);
    }
    // Gate writes of the transition, as (phase, time after its start).
    std::vector<std::pair<int, sim::Ticks>> writes(sim::Ticks start)
    {
        std::vector<std::pair<int, sim::Ticks>> out;
        for (const sim::Access& a : board.bus().trace())
            if (a.write && fixture::gateIndex(a.address) >= 0)
                out.push_back({fixture::gateIndex(a.address) / 2, a.time - start});
        return out;
    }
    // Applies the transition with tracing; true when no shoot-through came and the values are right.
    void transition(uint32_t to, uint32_t mv, bool hall, sim::Ticks& start)
    {
        size_t before = board.bridge().shootThroughs().size();
        board.bus().clearTrace();
        board.bus().setTracing(true);
        start = board.now();
        apply(to, mv, hall);
        board.runFor(3 * kCycleTicks / 720e6);
        board.bus().setTracing(false);
        EXPECT_EQ(board.bridge().shootThroughs().size(), before) << "both switches of a phase on";
        EXPECT_EQ(fixture::gates(board), stepGates(to, mv));
    }

    sim::Board board{ROTORFW_ELF};
    uint32_t direction = 1;
};

TEST_F(LatchedCommutation, NoTransitionAtAnyCounterPositionHasBothSwitchesOfAPhaseOn)
{
    struct Output {
        uint32_t from, to;
    };
    const Output outputs[] = {{300, 1620}, {1620, 300}};
    // Per relation of a write to a match value of its phase: how many writes landed there.
    std::map<int, unsigned> landed;
    unsigned runs = 0;
    for (int path : {0, 1, 2})   // main line, Hall edges CW, Hall edges CCW
        for (uint32_t from : kPatterns)
            for (uint32_t to : kPatterns) {
                const bool hall = path > 0;
                direction = path == 2 ? 0 : 1;
                setMotor(board, "Direction", direction);
                if (hall && (from >= 6 || to >= 6 || from == to))
                    continue;
                for (const Output& out : outputs) {
                    const char* via = !hall ? ", main line" : direction ? ", Hall edge CW" : ", Hall edge CCW";
                    SCOPED_TRACE(name(from) + " to " + name(to) + ", mv " + std::to_string(out.from) + " to " +
                                 std::to_string(out.to) + via);
                    // A first run at any position gives each write's delay after the start.
                    settle(from, out.from, hall);
                    sim::Ticks start;
                    transition(to, out.to, hall, start);
                    const auto probe = writes(start);
                    // The match values of each phase before and after, and its cycle start.
                    const std::array<uint32_t, 6> a = stepGates(from, out.from), b = stepGates(to, out.to);
                    for (int phase = 0; phase < 3; ++phase) {
                        std::set<uint32_t> values{kPeriod, 0};
                        for (uint32_t v : {a[2 * phase], a[2 * phase + 1], b[2 * phase], b[2 * phase + 1]})
                            if (v < kCycleCounts)
                                values.insert(v);
                        std::set<uint32_t> targets;
                        for (const auto& [p, delay] : probe)
                            if (p == phase)
                                for (uint32_t v : values)
                                    for (int off : {-1, 0, 1})
                                        targets.insert(uint32_t((v + off + kCycleCounts * 2 - delay / kTicksPerCount) %
                                                                kCycleCounts));
                        for (uint32_t target : targets) {
                            settle(from, out.from, hall);
                            uint32_t now = countAt(phase, board.now());
                            board.runFor(double((target + kCycleCounts - now) % kCycleCounts * kTicksPerCount) / 720e6);
                            transition(to, out.to, hall, start);
                            ++runs;
                            for (const auto& [p, delay] : writes(start)) {
                                if (p != phase)
                                    continue;
                                const uint32_t count = countAt(phase, start + delay);
                                for (uint32_t v : values) {
                                    const int d = int(count) - int(v % kCycleCounts);
                                    if (d >= -1 && d <= 1)
                                        ++landed[d];
                                }
                            }
                        }
                    }
                }
            }
    std::printf("%u timed transitions; gate writes one count before a match value or cycle start: %u, at it: %u, "
                "one after: %u\n",
                runs, landed[-1], landed[0], landed[1]);
    EXPECT_GT(landed[-1], 0u);
    EXPECT_GT(landed[0], 0u);
    EXPECT_GT(landed[1], 0u);
}

// A gate disarmed by one commutation may still be on at the next, and the
// opposite switch of its phase must wait: two requests within one PWM cycle,
// the first starting from well before to well after the match value of the
// gates it switches off, the second right after it (a Hall glitch; a stop and
// a start).
TEST_F(LatchedCommutation, TwoRequestsWithinOneCycleNeverOverlap)
{
    struct Output {
        uint32_t first, second;   // the second request's gate overlaps a latched one only with a later match
    };
    const Output outputs[] = {{1000, 300}, {1620, 300}, {1000, 1000}, {1620, 1000}};
    // From well before to well after: the first request's writes take 90 to 250 cycles.
    const int starts[] = {-400, -250, -200, -150, -100, -90, -80, -40, 0, 300, 700};
    unsigned runs = 0;
    for (bool hall : {false, true})
        for (uint32_t from = 0; from < 6; ++from)
            for (uint32_t mid : kPatterns)
                for (uint32_t to = 0; to < 6; ++to) {
                    if (hall ? mid >= 6 || mid == from || mid == to : mid < 6)
                        continue;
                    SCOPED_TRACE(name(from) + " to " + name(mid) + " to " + name(to) +
                                 (hall ? ", Hall edges" : ", main line"));
                    for (const Output& out : outputs)
                        for (int start : starts)
                            for (int phase = 0; phase < 3; ++phase) {
                                settle(from, out.first, hall);
                                const int load = int(kPeriod - out.first);
                                uint32_t now = countAt(phase, board.now());
                                board.runFor(double((load + start + 2 * kCycleCounts - now) % kCycleCounts *
                                                    kTicksPerCount) / 720e6);
                                size_t before = board.bridge().shootThroughs().size();
                                apply(mid, out.first, hall);
                                apply(to, out.second, hall);
                                board.runFor(3 * kCycleTicks / 720e6);
                                ++runs;
                                EXPECT_EQ(board.bridge().shootThroughs().size(), before)
                                    << "both switches of a phase on";
                                EXPECT_EQ(fixture::gates(board), stepGates(to, out.second));
                            }
                }
    std::printf("%u pairs of requests within one cycle\n", runs);
}

}  // namespace
