// The port-2 handler on the image: keys through the joystick model, Hall and
// key events together, edges that arrive during the handler, and debounce.
#include "MotorBoard.h"

using fixture::gates;
using fixture::kGpio2, fixture::OFF;
using fixture::motor;
using fixture::setMotor;
using Key = sim::Joystick::Key;

namespace {

constexpr uint32_t kMis = kGpio2 + 0x8018, kIc = kGpio2 + 0x801C;
const std::array<uint32_t, 6> kAllOff{OFF, OFF, OFF, OFF, OFF, OFF};
constexpr int kPort2Exception = 16 + fixture::kPort2Irq;
// The most the stop handler's own work takes; a brake also waits for at most
// one cycle start (a gate goes on only once its phase's other gate is off).
constexpr double kStopWork = 20e-6;

class Port2 : public ::testing::Test {
protected:
    void SetUp() override { fixture::bringUp(board); }

    // A clean press and release, then time for the debounce to pass.
    void tap(Key key)
    {
        board.joystick().press(key);
        board.runFor(0.005);
        board.joystick().release(key);
        board.runFor(0.03);
    }
    // Runs until the port-2 handler, entered after this call, has returned; the
    // time that took.
    double runUntilHandlerReturns(double timeout)
    {
        double from = board.seconds();
        bool entered = false;
        sim::Stop stop = board.runUntil(
            [&] {
                bool active = board.exceptions().isActive(kPort2Exception);
                entered = entered || active;
                return entered && !active;
            },
            timeout);
        EXPECT_EQ(stop.reason, sim::Stop::Condition) << "the port-2 handler did not return";
        return board.seconds() - from;
    }
    std::vector<sim::Access> traced(uint32_t address)
    {
        std::vector<sim::Access> out;
        for (const sim::Access& a : board.bus().trace())
            if (a.address == address)
                out.push_back(a);
        return out;
    }

    sim::Board board{ROTORFW_ELF};
};

TEST_F(Port2, SetPointKeysStayWithin0And4100)
{
    struct Case {
        Key key;
        uint32_t before, after;
    };
    const Case cases[] = {
        {Key::Up, 3000, 3050}, {Key::Up, 4050, 4100}, {Key::Up, 4100, 4100}, {Key::Up, 4080, 4100},
        {Key::Down, 3000, 2950}, {Key::Down, 50, 0}, {Key::Down, 0, 0}, {Key::Down, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + (c.key == Key::Up ? " up" : " down"));
        setMotor(board, "sp", c.before);
        tap(c.key);
        EXPECT_EQ(motor(board, "sp"), c.after);
    }
}

TEST_F(Port2, RightKeyReversesTheDirection)
{
    tap(Key::Right);
    EXPECT_EQ(motor(board, "Direction"), 0u);
    tap(Key::Right);
    EXPECT_EQ(motor(board, "Direction"), 1u);
}

TEST_F(Port2, CentreAndLeftStartWithoutTouchingTheBridge)
{
    for (Key key : {Key::Centre, Key::Left}) {
        SCOPED_TRACE(key == Key::Centre ? "centre" : "left");
        setMotor(board, "Enable", 0);
        setMotor(board, "RampingUp", 0);
        setMotor(board, "CMT_CNT", 7);
        board.set<uint8_t>("show_graph", 0);
        board.set<uint8_t>("show_temperature", 0);
        std::array<uint32_t, 6> before = gates(board);
        tap(key);
        EXPECT_EQ(motor(board, "Enable"), 1u);
        EXPECT_EQ(motor(board, "RampingUp"), 1u);
        EXPECT_EQ(motor(board, "CMT_CNT"), 0u);
        EXPECT_EQ(board.get<uint8_t>("show_graph"), 1);
        EXPECT_EQ(board.get<uint8_t>("show_temperature"), 1);
        EXPECT_EQ(gates(board), before);
    }
}

TEST_F(Port2, StopPutsTheBridgeIntoTheDisabledPatternAtOnce)
{
    struct Case {
        const char* what;
        uint32_t brake;
        std::array<uint32_t, 6> gates;
        double within;   // from the press to the handler's return
    };
    const Case cases[] = {
        {"off", 0, kAllOff, kStopWork},
        {"brake", 1, {1620, OFF, 1620, OFF, 1620, OFF}, fixture::kPwmCycleSeconds + kStopWork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMotor(board, "Enable", 1);
        setMotor(board, "RampingUp", 1);
        setMotor(board, "RPM", 1234);
        setMotor(board, "Brake", c.brake);
        setMotor(board, "mv", 600);
        board.call("vBLDC_Commutate", {2});
        ASSERT_NE(gates(board), kAllOff);
        board.joystick().press(Key::Centre);
        EXPECT_LT(runUntilHandlerReturns(0.01), c.within);
        EXPECT_EQ(motor(board, "Enable"), 0u);
        EXPECT_EQ(motor(board, "RPM"), 0u);
        EXPECT_EQ(motor(board, "RampingUp"), 0u);
        EXPECT_EQ(gates(board), c.gates);
        board.joystick().release(Key::Centre);
        board.runFor(0.03);
    }
}

// Two events pending at one entry: both are handled, speed before commutation,
// and IC gets exactly the bits that MIS showed.
TEST_F(Port2, EveryEventOfOneReadingIsHandled)
{
    board.write32(0xE000E180, 1u << fixture::kPort2Irq);   // NVIC ICER: hold the handler off
    uint32_t tmr = motor(board, "TMRval[0]");
    board.runFor(0.001);
    board.gpio(2).drive(0, !board.gpio(2).level(0));
    board.joystick().press(Key::Centre);
    board.runFor(10e-6);
    ASSERT_EQ(board.read32(kMis), 0x041u);
    board.bus().setTracing(true);
    board.write32(fixture::kNvicIser, 1u << fixture::kPort2Irq);
    runUntilHandlerReturns(0.01);
    EXPECT_NE(motor(board, "TMRval[0]"), tmr) << "speed measured";
    EXPECT_EQ(motor(board, "HALstate[0]"), board.gpio(2).levels() & 7) << "commuted";
    EXPECT_EQ(motor(board, "Enable"), 1u) << "started";
    std::vector<sim::Access> clears = traced(kIc);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].value, 0x041u);
    EXPECT_EQ(board.read32(kMis), 0u);
}

// A Hall edge timed between the handler's MIS read and its IC write is
// handled by the next entry.
TEST(Port2Replay, AnEdgeDuringTheHandlerIsNotLost)
{
    auto keyPress = [](sim::Board& board) {
        fixture::bringUp(board);
        board.runFor(0.001);
        board.bus().setTracing(true);
        board.joystick().press(Key::Up);
        board.runFor(100e-6);
    };
    auto at = [](sim::Board& board, uint32_t address, bool write) {
        std::vector<sim::Ticks> times;
        for (const sim::Access& a : board.bus().trace())
            if (a.address == address && a.write == write)
                times.push_back(a.time);
        return times;
    };
    sim::Board probe(ROTORFW_ELF);
    keyPress(probe);
    ASSERT_EQ(at(probe, kMis, false).size(), 1u);
    sim::Ticks mid = (at(probe, kMis, false)[0] + at(probe, kIc, true)[0]) / 2;

    sim::Board board(ROTORFW_ELF);
    sim::Clock::Event edge([&] { board.gpio(2).drive(2, !board.gpio(2).level(2)); });
    board.clock().schedule(edge, mid);
    keyPress(board);
    EXPECT_EQ(at(board, kMis, false).size(), 2u) << "a second entry for the Hall edge";
    EXPECT_EQ(motor(board, "HALstate[0]"), board.gpio(2).levels() & 7);
    EXPECT_EQ(motor(board, "sp"), 3050u);
}

TEST_F(Port2, OnePressIsOneEventEvenWhenTheKeyBounces)
{
    board.joystick().press(Key::Up, 0.005);
    board.runFor(0.01);
    board.joystick().release(Key::Up);
    board.runFor(0.03);
    EXPECT_EQ(motor(board, "sp"), 3050u) << "bounces within the debounce time are ignored";

    board.joystick().press(Key::Centre, 0.008);
    board.runFor(0.015);
    EXPECT_EQ(motor(board, "Enable"), 1u) << "a bouncing centre key starts once";
    board.joystick().release(Key::Centre);
    board.runFor(0.01);

    board.joystick().press(Key::Up);
    board.runFor(0.005);
    board.joystick().release(Key::Up);
    board.runFor(0.005);
    board.joystick().press(Key::Up);
    board.runFor(0.005);
    EXPECT_EQ(motor(board, "sp"), 3100u) << "a second edge 10 ms after the first is bounce";
    board.joystick().release(Key::Up);
    board.runFor(0.03);
    tap(Key::Up);
    EXPECT_EQ(motor(board, "sp"), 3150u) << "a press after the debounce time counts";
}

TEST_F(Port2, TheBounceOfAReleaseIsNoPress)
{
    board.joystick().press(Key::Centre, 0.003);
    board.runFor(0.3);
    ASSERT_EQ(motor(board, "Enable"), 1u);
    board.joystick().release(Key::Centre, 0.004);
    board.runFor(0.05);
    EXPECT_EQ(motor(board, "Enable"), 1u) << "held for 300 ms, released with bounce: one start, no stop";
    board.joystick().press(Key::Centre, 0.003);
    board.runFor(0.05);
    EXPECT_EQ(motor(board, "Enable"), 0u) << "the next press stops";
}

// Keys chattering as real contacts do, over many seeds: the contact may be
// open again before the handler can read the line, yet every press acts
// exactly once (up: the set-point one step; centre: start or stop; right: the
// direction) and no release acts, also a release that comes within the
// debounce time of its press's chatter (the 15 ms hold).
TEST_F(Port2, EveryPressCountsOnceUnderRandomChatter)
{
    constexpr int kSeeds = 60, kPresses = 6;
    constexpr double kBounce[kPresses] = {0.001, 0.003, 0.005, 0.008, 0.012, 0.004};
    constexpr double kHold[kPresses] = {0.035, 0.06, 0.1, 0.15, 0.045, 0.015};
    const std::pair<Key, const char*> keys[] = {{Key::Up, "sp"}, {Key::Centre, "Enable"}, {Key::Right, "Direction"}};
    int wrong = 0, onRelease = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        board.joystick().seed(uint64_t(seed));
        setMotor(board, "sp", 1000);
        const auto [key, field] = keys[seed % 3];
        for (int n = 0; n < kPresses; ++n) {
            const uint32_t before = motor(board, field);
            board.joystick().press(key, kBounce[n]);
            board.runFor(kHold[n]);
            const uint32_t pressed = motor(board, field);
            board.joystick().release(key, kBounce[(n + 2) % kPresses]);
            board.runFor(0.04);
            wrong += key == Key::Up ? pressed != before + 50 : pressed != (before ^ 1);
            onRelease += motor(board, field) != pressed;
        }
    }
    EXPECT_EQ(wrong, 0) << "presses lost or taken twice, of " << kSeeds * kPresses;
    EXPECT_EQ(onRelease, 0) << "releases that acted";
}

// Keys moved before they were armed: one held down from reset through the
// arming, whose release is no press while its next press is; one tapped before
// the arming, which is no event at all.
TEST(Port2Arming, KeysMovedBeforeTheArmingAreNoEvents)
{
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held through the arming" : "tapped before it");
        sim::Board board(ROTORFW_ELF);
        board.joystick().press(Key::Up);
        if (!held) {
            board.runFor(0.0002);
            board.joystick().release(Key::Up, 0.0005);   // settled long before main
        }
        fixture::bringUp(board);
        board.runFor(0.05);
        EXPECT_EQ(motor(board, "sp"), 3000u);
        if (held) {
            board.joystick().release(Key::Up, 0.003);
            board.runFor(0.05);
            EXPECT_EQ(motor(board, "sp"), 3000u) << "the release of a key held through the arming";
        }
        board.joystick().press(Key::Up, 0.003);
        board.runFor(0.05);
        EXPECT_EQ(motor(board, "sp"), 3050u);
    }
}

TEST_F(Port2, HallEdgesAreNeverDebounced)
{
    setMotor(board, "Enable", 1);
    uint32_t count = motor(board, "CMT_CNT");
    for (int n = 0; n < 4; ++n) {
        board.gpio(2).drive(2, !board.gpio(2).level(2));   // patterns 5 and 1, both valid
        board.runFor(50e-6);
    }
    EXPECT_EQ(motor(board, "CMT_CNT") - count, 4u);
}

}  // namespace
