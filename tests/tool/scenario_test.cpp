// Scenario files: what a good file means, and what a bad line is told.
#include "tool/Scenario.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using sim::tool::Action;
using sim::tool::Key;

// Checks the scenario parser from both sides: text that must become actions and limits with values
// in seconds and Nm, and text that must be refused with one exact message. Most tests go through
// this helper, which wraps a string in a stream and names it demo.scn, so error texts and an
// action's `where` start with that name. The last test calls the parsers for a single action and a
// single time instead, whose errors start with the option's name. A refusal arrives as a
// ScenarioError whose what() holds the whole message. The tests share no state and can run in any
// order.
sim::tool::Scenario parse(const std::string& text)
{
    std::istringstream in(text);
    return sim::tool::parseScenario(in, "demo.scn");
}

TEST(Scenario, ReadsEveryActionWithItsUnits)
{
    // Times come bare, in s and in ms, and a unit may stand apart from its number. The two loads
    // at 18 show that equal times are accepted; only a time that goes back is refused.
    auto s = parse("# start-up takes 15 s\n"
                   "\n"
                   "15.5   tap centre bounce 3ms   # start\n"
                   "16s    press up\n"
                   "16500ms release up bounce 2 ms\n"
                   "17     tap right hold 0.2s\n"
                   "18     load 1.5 mNm\n"
                   "18     load 0.002Nm\n"
                   "19     temperature -12.5\n"
                   "20     fault i2c-nack on\n"
                   "20.5   fault hall-b off\n"
                   "21     stall\n"
                   "22     free\n"
                   "23     snapshot running\n"
                   "24     snapshot\n"
                   "25     seed 18446744073709551615\n"
                   "30     end\n");
    // Fatal on purpose: the checks below index up to 14, and a shorter vector would be read out of
    // bounds.
    ASSERT_EQ(s.actions.size(), 15u);
    const Action& tap = s.actions[0];
    EXPECT_EQ(tap.kind, Action::Tap);
    EXPECT_DOUBLE_EQ(tap.time, 15.5);
    EXPECT_EQ(tap.key, Key::Centre);
    EXPECT_DOUBLE_EQ(tap.bounce, 0.003);
    // The line gives no hold, so this is the default of 0.1 s.
    EXPECT_DOUBLE_EQ(tap.hold, 0.1);
    EXPECT_EQ(tap.line, 3);
    EXPECT_DOUBLE_EQ(s.actions[2].time, 16.5);
    EXPECT_DOUBLE_EQ(s.actions[2].bounce, 0.002);
    EXPECT_DOUBLE_EQ(s.actions[3].hold, 0.2);
    // 1.5 mNm is stored as 0.0015 Nm, while the next load, already in Nm, keeps its number.
    EXPECT_DOUBLE_EQ(s.actions[4].value, 0.0015);
    EXPECT_DOUBLE_EQ(s.actions[5].value, 0.002);
    EXPECT_DOUBLE_EQ(s.actions[6].value, -12.5);
    EXPECT_EQ(s.actions[7].name, "i2c-nack");
    EXPECT_TRUE(s.actions[7].on);
    EXPECT_FALSE(s.actions[8].on);
    EXPECT_EQ(s.actions[11].name, "running");
    // A snapshot without a name is accepted and leaves the name empty.
    EXPECT_EQ(s.actions[12].name, "");
    EXPECT_EQ(s.actions[13].kind, Action::Seed);
    // 2^64 - 1 has no exact double, so this fails if the seed is ever read through floating point.
    // The next number up is refused in the bad-line cases below.
    EXPECT_EQ(s.actions[13].seed, UINT64_MAX);
    EXPECT_EQ(s.actions[14].kind, Action::End);
}

TEST(Scenario, ABadLineSaysWhereAndWhat)
{
    struct Case {
        const char* text;
        // The whole message, compared character by character. Adding a key, action, fault or limit
        // to the parser changes the "expected ..." lists here too.
        const char* message;
    } cases[] = {
        {"1 tap middle\n", "demo.scn:1: unknown key 'middle' (expected centre, up, down, right, left)"},
        {"1 jump\n", "demo.scn:1: unknown action 'jump' (expected press, release, tap, seed, load, temperature, "
                     "fault, stall, free, snapshot, set, expect, end, hall)"},
        {"1 seed\n", "demo.scn:1: missing seed"},
        {"1 seed -1\n", "demo.scn:1: bad seed '-1' (expected a whole number from 0 to 2^64 - 1)"},
        {"1 seed 18446744073709551616\n",
         "demo.scn:1: bad seed '18446744073709551616' (expected a whole number from 0 to 2^64 - 1)"},
        {"1 seed 4.5\n", "demo.scn:1: bad seed '4.5' (expected a whole number from 0 to 2^64 - 1)"},
        {"1 seed 7 8\n", "demo.scn:1: unexpected '8'"},
        {"x tap up\n", "demo.scn:1: bad time 'x'"},
        {"# ok\n-1 end\n", "demo.scn:2: time must not be negative"},
        {"2 end\n1 end\n", "demo.scn:2: time goes back (the line before is at 2.000000 s)"},
        {"1 press up hold 2\n", "demo.scn:1: unexpected 'hold'"},
        {"1 tap\n", "demo.scn:1: missing key"},
        {"1 load 3 furlongs\n", "demo.scn:1: unexpected 'furlongs'"},
        {"1 temperature 300\n", "demo.scn:1: temperature must lie from -55 to 125 degrees"},
        {"1 fault smoke on\n", "demo.scn:1: unknown fault 'smoke' (expected i2c-absent, i2c-nack, i2c-bus-error, "
                                 "i2c-arbitration, i2c-silent, hall-a, hall-b, hall-c)"},
        {"1 fault i2c-nack maybe\n", "demo.scn:1: expected on or off, not 'maybe'"},
        {"1 end now\n", "demo.scn:1: unexpected 'now'"},
        {"1 tap up bounce 2h\n", "demo.scn:1: bad bounce time '2h'"},
        {"1 tap up bounce 101ms\n", "demo.scn:1: bounce time over 0.1 s (keys chatter for a few ms)"},
        {"1 load 1001 mNm\n", "demo.scn:1: load must lie from 0 to 1 Nm (1000 mNm)"},
        {"1 load -0.1 mNm\n", "demo.scn:1: load must lie from 0 to 1 Nm (1000 mNm)"},
        {"1e10 end\n", "demo.scn:1: time beyond 86400 s (24 h), the longest a run simulates"},
        {"1 set Motor.Kp\n", "demo.scn:1: missing value"},
        {"1 expect serial \"OK within 1s\n", "demo.scn:1: unterminated quoted text"},
        {"1 expect serial OK within 1s\n", "demo.scn:1: missing text in double quotes"},
        {"1 expect serial \"OK\" 1s\n", "demo.scn:1: expected 'within DURATION' after the serial text"},
        {"1 expect Motor.RPM 3060..2940\n", "demo.scn:1: empty range '3060..2940': its low end lies above its high end"},
        {"1 expect Motor.RPM 2940-3060\n", "demo.scn:1: bad range '2940-3060' (expected LO..HI, such as 2940..3060)"},
        {"1 expect Motor.RPM 1..2 during 3s\n", "demo.scn:1: unexpected 'during'"},
        {"1 hall d high\n", "demo.scn:1: unknown Hall line or 'pattern' 'd' (expected a, b, c)"},
        {"1 hall a on\n", "demo.scn:1: unknown high, low, free or pulses 'on' (expected high, low, free, pulses)"},
        {"1 hall pattern 8 for 1s\n", "demo.scn:1: pattern 8 is not 0 to 7"},
        {"1 hall pattern 7\n", "demo.scn:1: expected 'for DURATION'"},
        {"1 hall a pulses 100kHz 10us for 1s\n",
         "demo.scn:1: pulse width must be above 0 and shorter than the pulses' period"},
        {"1 hall a pulses 0Hz 1us for 1s\n", "demo.scn:1: pulse rate must lie above 0 and up to 10 MHz"},
        {"1 hall b low for 1s\n", "demo.scn:1: unexpected 'for'"},
        {"limit settling\n", "demo.scn:1: missing limit value"},
        {"limit speed 3\n", "demo.scn:1: unknown limit 'speed' (expected handover, overrun, overshoot, settling, "
                             "error, stall, report-gap, stack, peak-current, over-current-time, fault-current-time, "
                             "fault-overspeed, "
                             "hall-stop, stall-stop)"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.text);
            // Does not end the test, so one text wrongly accepted still lets the remaining cases
            // run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const sim::tool::ScenarioError& e) {
            // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

// A scenario's actions are bounded: the one past the bound is refused where it
// stands, before the rest of the file is read (10^6 lines once took 0.8 GB).
TEST(Scenario, ActionsPastTheBoundAreRefusedWhereTheyStand)
{
    std::string text;
    // The <= writes one line more than the bound, with kMostActions at 100000 that is 100001
    // lines, all at the same time so that no other rule refuses them.
    for (size_t i = 0; i <= sim::tool::kMostActions; ++i)
        text += "20 stall\n";
    try {
        parse(text + "not even read\n");
        ADD_FAILURE() << "accepted";
    } catch (const sim::tool::ScenarioError& e) {
        EXPECT_STREQ(e.what(), "demo.scn:100001: more than 100000 actions in one scenario");
    }
    // Cuts the last "20 stall\n", 9 characters, which leaves exactly the bound; that many must
    // still be accepted.
    text.resize(text.size() - 9);
    EXPECT_EQ(parse(text).actions.size(), sim::tool::kMostActions);
}

TEST(Scenario, ReadsSetExpectAndLimitLines)
{
    // The doubled backslashes put \t, \n and \" into the file as two characters each, so it is the
    // parser that has to turn them into a tab, a newline and a quote.
    auto s = parse("limit settling 25s\n"
                   "limit stall 5ms\n"
                   "20s set Motor.HALstate[0] 0x5   # a field path\n"
                   "40s expect Motor.RPM -10..3060.5 for 5s\n"
                   "41s expect serial \"Enabled\\tCW # not a comment\\n\" within 1.1s\n"
                   "42s expect display \"Temp: \\\"x\\\"\"\n");
    EXPECT_DOUBLE_EQ(s.limits.settling, 25);
    EXPECT_DOUBLE_EQ(s.limits.stall, 0.005);
    // Six lines give four actions, since the limit lines go into s.limits.
    ASSERT_EQ(s.actions.size(), 4u);
    EXPECT_EQ(s.actions[0].kind, Action::Set);
    EXPECT_EQ(s.actions[0].name, "Motor.HALstate[0]");
    // The value stays as written, hex prefix included; it is not turned into a number here.
    EXPECT_EQ(s.actions[0].setValue, "0x5");
    EXPECT_EQ(s.actions[0].where, "demo.scn:3");
    // The action's text has lost its time, the trailing comment and the spaces before it.
    EXPECT_EQ(s.actions[0].text, "set Motor.HALstate[0] 0x5");
    const Action& range = s.actions[1];
    EXPECT_EQ(range.check, Action::Range);
    EXPECT_DOUBLE_EQ(range.low, -10);
    EXPECT_DOUBLE_EQ(range.high, 3060.5);
    // `for` on a range and `within` on a serial text both end up in window, in seconds.
    EXPECT_DOUBLE_EQ(range.window, 5);
    EXPECT_EQ(s.actions[2].check, Action::Serial);
    // The # stands inside quotes, so it belongs to the text and starts no comment.
    EXPECT_EQ(s.actions[2].expected, "Enabled\tCW # not a comment\n");
    EXPECT_DOUBLE_EQ(s.actions[2].window, 1.1);
    EXPECT_EQ(s.actions[3].check, Action::Display);
    EXPECT_EQ(s.actions[3].expected, "Temp: \"x\"");
    // With no `within` the window is 0.
    EXPECT_EQ(s.actions[3].window, 0);
}

TEST(Scenario, ReadsHallFaults)
{
    auto s = parse("20s hall a high\n"
                   "21s hall c low\n"
                   "22s hall a free\n"
                   "23s hall pattern 7 for 20ms\n"
                   "24s hall b pulses 100kHz 1us for 100ms\n"
                   "25s hall c pulses 50 kHz 2 us for 1s\n");
    struct Want {
        Action::HallFault fault;
        // 0, 1 and 2 stand for lines a, b and c, except for HallPattern, where the same field
        // holds the pattern, here 7.
        int line;
        // Hz and seconds, 0 where the fault has none: 100kHz 1us for 100ms gives 1e5, 1e-6 and
        // 0.1. That width is below the 10 us period; a width equal to the period is refused above.
        double rate, width, window;
    } want[] = {
        {Action::HallHigh, 0, 0, 0, 0},          {Action::HallLow, 2, 0, 0, 0},
        {Action::HallFree, 0, 0, 0, 0},          {Action::HallPattern, 7, 0, 0, 0.02},
        {Action::HallPulses, 1, 1e5, 1e-6, 0.1}, {Action::HallPulses, 2, 5e4, 2e-6, 1},
    };
    ASSERT_EQ(s.actions.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const Action& a = s.actions[i];
        EXPECT_EQ(a.kind, Action::Hall) << i;
        EXPECT_EQ(a.hall, want[i].fault) << i;
        EXPECT_EQ(a.hallLine, want[i].line) << i;
        EXPECT_DOUBLE_EQ(a.rate, want[i].rate) << i;
        EXPECT_DOUBLE_EQ(a.width, want[i].width) << i;
        EXPECT_DOUBLE_EQ(a.window, want[i].window) << i;
    }
}

TEST(Scenario, OneActionFromTheCommandLine)
{
    Action a = sim::tool::parseAction("20s tap up hold 50ms", "--at");
    EXPECT_EQ(a.kind, Action::Tap);
    EXPECT_EQ(a.key, Key::Up);
    EXPECT_DOUBLE_EQ(a.hold, 0.05);
    // An empty action is an error, not an action that does nothing.
    EXPECT_THROW(sim::tool::parseAction("", "--at"), sim::tool::ScenarioError);
    EXPECT_DOUBLE_EQ(sim::tool::parseTime("1500ms", "--until"), 1.5);
    try {
        // "20 s" alone is a valid time with its unit set apart, so the error has to name `later`,
        // the first word left over.
        sim::tool::parseTime("20 s later", "--until");
        FAIL() << "a time with words after it was taken";
    } catch (const sim::tool::ScenarioError& e) {
        EXPECT_STREQ(e.what(), "--until: unexpected 'later' after the time");
    }
}

}  // namespace
