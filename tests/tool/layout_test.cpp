// The firmware with one more field at the head of its motor record: the debug
// information moves every field, and the telemetry and the summary still read
// the running motor right.
#include "Variables.h"
#include "tool/Run.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace sim::tool;
using namespace tooltest;

uint32_t offset(const sim::Board& board, const std::string& field)
{
    return sim::variable(board, "Motor." + field).address - sim::variable(board, "Motor").address;
}

TEST(Layout, ARecordWithAnInsertedFieldIsStillReadRight)
{
    sim::Board plain(ROTORFW_ELF), inserted(INSERTED_FIELD_ELF);
    for (const char* field : {"Kp", "sp", "mv", "RPM", "Enable", "Direction", "RampingUp", "HALstate[1]"})
        EXPECT_EQ(offset(inserted, field), offset(plain, field) + 4) << field;
    EXPECT_EQ(offset(inserted, "Inserted"), 0u);

    RunOptions o;
    o.image = INSERTED_FIELD_ELF;
    o.outDir = scratch("inserted").string();
    o.startFrom = booted(INSERTED_FIELD_ELF);
    EXPECT_NE(o.startFrom, booted()) << "another image, another boot checkpoint";
    o.until = 24.5;
    o.keepSamples = true;
    o.scenario.actions = {at(20.0, "tap centre")};
    RunResult r = run(o);
    EXPECT_EQ(r.exitCode, 0) << format(r.summary);
    ASSERT_TRUE(r.summary.started);
    EXPECT_EQ(r.summary.setpoint, 3000);
    ASSERT_TRUE(r.summary.handover);
    int checked = 0;
    for (const Sample& s : r.samples) {
        if (s.time < 20.1)
            continue;
        ASSERT_EQ(s.sp, 3000u) << s.time;
        ASSERT_TRUE(s.enable && s.cw) << s.time;
        ASSERT_LT(s.step, 6u) << s.time;
        // The measured speed is the last Hall A interval's. With the proportional
        // gain at 2 the rotor coasts to a stop for a moment after the hand-over:
        // below about 74 rpm no interval fits in the time-out (one wrap of the
        // time base, 0.102 s) and the firmware reads 0, the first edge after the
        // time-out gives no reading either, and up to a few hundred rpm an
        // interval (25 to 75 ms) is long against how fast the true speed swings.
        // Above 500 rpm an interval is under 15 ms and the reading follows.
        if (!s.ramping && s.time > r.summary.startAt + *r.summary.handover + 0.5 && std::fabs(s.trueRpm) > 500) {
            EXPECT_NEAR(s.rpm, std::fabs(s.trueRpm), std::max(100.0, 0.1 * s.rpm)) << s.time;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
    // Each report line agrees with the telemetry at its time.
    for (const SerialLine& line : r.serialLines) {
        std::istringstream in(line.text);
        double rpm = 0;
        std::string mv, active;
        if (!(in >> rpm >> mv >> active) || line.time < 20.5)
            continue;
        auto s = std::find_if(r.samples.rbegin(), r.samples.rend(), [&](const Sample& x) { return x.time <= line.time; });
        EXPECT_EQ(active, "Enabled");
        EXPECT_NEAR(rpm, s->rpm, std::max(40.0, 0.05 * rpm)) << line.text;
    }
}

}  // namespace
