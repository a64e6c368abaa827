// The telemetry plot tells the truth: the duty is the one the firmware set,
// not a window's average that a commutation cuts short; the load's axis only
// with a load; action labels that do not collide.
#include "tool_fixture.h"

#include "tool/Plot.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tooltest;
using sim::tool::MarkerPlace;

// The demo's hold at 3000 rpm and 3100 rpm: mv steady near 1400, commutations
// every 1.7 ms. A duty sample whose window straddled one read as low as 0.43.
TEST(Plot, TheDutyIsTheOneTheFirmwareSetThroughCommutations)
{
    sim::tool::RunOptions o = fromBooted("plot-duty", 47);
    o.brief = true;
    std::ifstream demo(DEMO_SCENARIO);
    o.scenario = sim::tool::parseScenario(demo, DEMO_SCENARIO);
    sim::tool::RunResult r = sim::tool::run(o);
    double low = 1, high = 0;
    size_t steady = 0;
    for (const sim::tool::Sample& s : r.samples)
        if (s.time >= 25 && s.mv >= 1380 && s.mv <= 1440) {
            ++steady;
            low = std::min(low, s.duty);
            high = std::max(high, s.duty);
        }
    EXPECT_GT(steady, 2000u);
    EXPECT_GE(low, 0.6);
    EXPECT_LT(high - low, 0.02) << "mv moves by 60 counts of about 1800 at most";
}

TEST(Plot, LabelsTooCloseTakeTheOtherLaneOrGoWithoutText)
{
    // 61 s over 850 px: labels 12 px apart need 0.86 s.
    struct Case {
        std::vector<double> times;
        std::vector<int> lanes;
    } cases[] = {
        {{20, 23, 38, 44}, {0, 0, 0, 0}},
        {{38, 38.5, 44}, {0, 1, 0}},
        {{38, 38.2, 38.3, 38.5, 40}, {0, 1, -1, -1, 0}},
        {{20, 20.5, 21, 21.5}, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, std::string>> markers;
        for (double t : c.times)
            markers.push_back({t, "tap up"});
        std::vector<int> lanes;
        for (const MarkerPlace& m : sim::tool::placeMarkers(markers, 0, 61))
            lanes.push_back(m.lane);
        EXPECT_EQ(lanes, c.lanes) << c.times.front() << "...";
    }
}

TEST(Plot, TheLoadHasAnAxisOnlyWhenALoadWasOn)
{
    std::vector<MarkerPlace> none;
    EXPECT_EQ(sim::tool::telemetryScript("t", none, false).find("load"), std::string::npos);
    EXPECT_NE(sim::tool::telemetryScript("t", none, true).find("y2label 'load (mNm)'"), std::string::npos);
    std::vector<MarkerPlace> crowded = {{20, "tap up", 0}, {20.1, "tap up", 1}, {20.2, "tap down", -1}};
    std::string script = sim::tool::telemetryScript("t", crowded, false);
    EXPECT_EQ(script.find("'tap down'"), std::string::npos);
    EXPECT_NE(script.find("t (1 action too close to label: dotted lines without text)"), std::string::npos);
}

}  // namespace
