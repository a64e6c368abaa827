// A scenario's set and expect lines on the real image: each kind of
// expectation kept and failed, with what it saw; set values in force from a
// checkpoint at once and from reset once the start-up is over.
#include "tool/Run.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::tool;
using namespace tooltest;

Scenario scenario(const std::string& text)
{
    std::istringstream in(text);
    return parseScenario(in, "t.scn");
}

std::vector<bool> passed(const RunResult& r)
{
    std::vector<bool> p;
    for (const ExpectationOutcome& x : r.summary.expectations)
        p.push_back(x.passed);
    return p;
}

// The temperature line's sign and digits are drawn a pixel off the fixed
// text's grid: the display is still read as one line, and a wrong sign or
// digit is not.
TEST(Expect, TheTemperatureLineReadsWholeWithItsSign)
{
    RunOptions o = fromBooted("expect-temperature", 23.0);
    o.scenario = scenario("19.6 temperature -12.5\n"
                          "20   tap centre\n"
                          "22.5 expect display \"Temp:-12.5 C\"\n"
                          "22.5 expect display \"Temp: 12.5 C\"\n"
                          "22.5 expect display \"Temp:-12.0 C\"\n");
    RunResult r = run(o);
    EXPECT_EQ(passed(r), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(r.summary.expectations[1].message.rfind(
                  "expected \"Temp: 12.5 C\" on the display at 22.500 s; seen \"Temp:-12.5 C\"", 0), 0u)
        << r.summary.expectations[1].message;
}

TEST(Expect, EachKindKeptAndFailedSaysWhatItSaw)
{
    RunOptions o = fromBooted("expect", 24.0);
    o.scenario = scenario("19.6 expect display \"Start motor\"\n"
                          "19.6 expect display \"Quillmarsh\"\n"
                          "20   set Motor.sp 2000\n"
                          "20   tap centre\n"
                          "20   expect serial \"Enabled\\tCW\" within 2s\n"
                          "20   expect serial \"Disabled\\tCCW\" within 2s\n"
                          "20.5 expect Motor.sp 2000..2000 for 3s\n"
                          "21   expect Motor.RPM 0..100 for 1.5s\n"
                          "23.5 expect Motor.Enable 1..1\n"
                          "23.5 expect Motor.Direction 0..0\n"
                          "23.9 expect serial \"RPM\" within 1s\n");
    RunResult r = run(o);
    const auto& e = r.summary.expectations;
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(passed(r), (std::vector<bool>{true, false, true, false, true, false, true, false, false}));
    EXPECT_EQ(e[1].where, "t.scn:2");
    EXPECT_EQ(e[1].text, "19.600 s expect display \"Quillmarsh\"");
    EXPECT_EQ(e[1].message.rfind("expected \"Quillmarsh\" on the display at 19.600 s; seen \"Start motor\" | \"by pressing\"", 0), 0u)
        << e[1].message;
    EXPECT_EQ(e[3].message.rfind("expected \"Disabled\\tCCW\" on the serial line from 20.000 s within 2.000 s; seen \"", 0), 0u)
        << e[3].message;
    EXPECT_NE(e[3].message.find("Enabled\\tCW\\n"), std::string::npos) << e[3].message;
    // The ramp has the rotor turning 1.92 s after the start: the first reading
    // above 100 rpm, at a telemetry sample, is the one the window names.
    EXPECT_EQ(e[5].message,
              "expected Motor.RPM within 0..100 at 21.000 s for 1.500 s; seen 211 at 21.920 s (0..2029 over the window)");
    auto above = std::find_if(r.samples.begin(), r.samples.end(),
                              [](const Sample& s) { return s.time >= 21.0 && s.rpm > 100; });
    ASSERT_NE(above, r.samples.end());
    EXPECT_NEAR(above->time, 21.92, 1e-6);
    EXPECT_EQ(above->rpm, 211u);
    EXPECT_EQ(e[7].message, "expected Motor.Direction within 0..0 at 23.500 s; seen CW at 23.500 s");
    EXPECT_NE(e[8].message.find("the run ended at 24.000 s, before the window closed"), std::string::npos) << e[8].message;
    EXPECT_EQ(r.exitCode, 1);

    // The set-point set before the start is the one the ramp runs to.
    EXPECT_EQ(r.summary.setpoint, 2000);
    for (const Sample& s : r.samples)
        if (s.time >= 20.0)
            ASSERT_EQ(s.sp, 2000u) << s.time;
}

TEST(Expect, StartSetsHoldFromACheckpointAndFromReset)
{
    for (bool fromReset : {false, true}) {
        SCOPED_TRACE(fromReset ? "from reset" : "from the boot checkpoint");
        RunOptions o = fromBooted(fromReset ? "set-reset" : "set-boot", 19.7);
        if (fromReset)
            o.startFrom.clear(), o.fromReset = true;
        o.sets = {parseAction("0 set Motor.Kp 7", "--set"), parseAction("0 set Motor.Direction CCW", "--set")};
        o.scenario = scenario("19.6 expect Motor.Kp 7..7\n19.6 expect Motor.Direction 0..0\n");
        RunResult r = run(o);
        ASSERT_EQ(r.summary.expectations.size(), 2u);
        EXPECT_TRUE(r.summary.expectations[0].passed) << r.summary.expectations[0].message;
        EXPECT_TRUE(r.summary.expectations[1].passed) << r.summary.expectations[1].message;
        EXPECT_EQ(r.exitCode, 0) << format(r.summary);
    }
}

}  // namespace
