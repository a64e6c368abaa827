// The campaign's planning on the host: the generator is deterministic, covers
// every kind of event and every fault, and spaces taps as the firmware's
// debounce needs; the key model; the minimiser; the verdicts read from a run.
#include "campaign/Generator.h"
#include "campaign/Invariants.h"
#include "campaign/Minimise.h"
#include "campaign/Recovery.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <set>
#include <sstream>

namespace {

using namespace sim::campaign;
using sim::tool::Action;
using sim::tool::Key;
using tooltest::fs::path;

sim::tool::Scenario parsed(const RunPlan& plan)
{
    std::istringstream in(render(plan, {"limit stack 800"}));
    return sim::tool::parseScenario(in, "run-" + std::to_string(plan.run));
}

TEST(CampaignGenerator, TheSameSeedAndRunGiveTheSameScenario)
{
    EXPECT_EQ(render(generate(1, 5), {}), render(generate(1, 5), {}));
    EXPECT_NE(render(generate(1, 5), {}), render(generate(1, 6), {}));
    EXPECT_NE(render(generate(1, 5), {}), render(generate(2, 5), {}));
}

// Over some runs: every event kind, every fault on and later off, and the set-point at both ends.
TEST(CampaignGenerator, CoversEveryEventKindAndEveryFault)
{
    std::set<std::string> kinds, faultsOn, faultsOff;
    std::set<int> setPoints;
    for (uint64_t run = 1; run <= 40; ++run) {
        RunPlan plan = generate(1, run);
        KeyModel model;
        for (const Event& e : plan.events) {
            kinds.insert(e.kind);
            for (const Atom& a : e.atoms) {
                if (a.key)
                    model.tap(*a.key), setPoints.insert(model.setPoint);
            }
        }
        for (const Action& a : parsed(plan).actions)
            if (a.kind == Action::Fault)
                (a.on ? faultsOn : faultsOff).insert(a.name);
    }
    const std::vector<std::string> all = eventKinds();
    EXPECT_EQ(kinds, std::set<std::string>(all.begin(), all.end()));
    std::set<std::string> every(std::begin(sim::tool::kFaultNames), std::end(sim::tool::kFaultNames));
    EXPECT_EQ(faultsOn, every);
    EXPECT_EQ(faultsOff, every);
    EXPECT_TRUE(setPoints.count(0) && setPoints.count(KeyModel::kMax));
}

// Each tap is one event for the firmware: its press comes more than the
// debounce time after the last edge of the tap before (release and bounce),
// its hold outlasts its press's bounce; every fault is off when the recovery
// starts; temperatures are whole half degrees in the sensor's range; the run
// starts after the boot checkpoint.
TEST(CampaignGenerator, RunsAreSoundForTheKeyModel)
{
    for (uint64_t run = 1; run <= 40; ++run) {
        SCOPED_TRACE(run);
        RunPlan plan = generate(3, run);
        sim::tool::Scenario s = parsed(plan);
        ASSERT_GE(s.actions.front().time, sim::tool::kBootTime);
        double lastEdge = -1;
        std::map<std::string, int> on;
        for (const Action& a : s.actions) {
            if (a.kind == Action::Tap) {
                EXPECT_GT(a.time - lastEdge, 0.021) << a.text;
                EXPECT_GT(a.hold, a.bounce) << a.text;
                lastEdge = a.time + a.hold + a.bounce;
            }
            if (a.kind == Action::Fault)
                on[a.name] += a.on ? 1 : -1;
            if (a.kind == Action::Fault && a.time * 1000 > double(plan.recoveryMs) + 0.5)
                ADD_FAILURE() << "after the recovery began: " << a.text;
            if (a.kind == Action::Temperature) {
                EXPECT_EQ(a.value * 2, std::round(a.value * 2)) << a.text;
                EXPECT_TRUE(a.value >= -55 && a.value <= 125) << a.text;
            }
        }
        for (const auto& [name, count] : on)
            EXPECT_EQ(count, 0) << name;
    }
}

TEST(CampaignKeyModel, TapsAsTheFirmwareTakesThem)
{
    struct Case {
        std::vector<Key> taps;
        bool enabled;
        int setPoint;
        bool ccw;
    } cases[] = {
        {{}, false, 3000, false},
        {{Key::Centre}, true, 3000, false},
        {{Key::Centre, Key::Left}, false, 3000, false},   // both start and stop
        {{Key::Right, Key::Right, Key::Right}, false, 3000, true},
        {{Key::Down, Key::Down, Key::Up}, false, 2950, false},
        {std::vector<Key>(23, Key::Up), false, 4100, false},   // 3000 + 22 x 50 = 4100, then held there
        {std::vector<Key>(61, Key::Down), false, 0, false},
    };
    for (const Case& c : cases) {
        KeyModel m;
        for (Key k : c.taps)
            m.tap(k);
        EXPECT_EQ(m.enabled, c.enabled);
        EXPECT_EQ(m.setPoint, c.setPoint);
        EXPECT_EQ(m.ccw, c.ccw);
    }
}

// The recovery starts from what the model says: a low set-point is brought up
// to where a start settles; then the rotor is held long enough for a running
// motor to be stopped by the firmware (the keys cannot tell after a fault
// stop whether it runs), let go, and the motor started.
TEST(CampaignRecovery, PlansFromTheKeyModel)
{
    RunPlan plan = generate(1, 1);
    plan.events = {{"set-point", {}}};
    for (int i = 0; i < 50; ++i)   // 3000 down to 500
        plan.events[0].atoms.push_back({{{20000 + 100 * i, "tap down"}}, Key::Down});
    plan.events.push_back({"start-stop", {{{{26000, "tap centre"}}, Key::Centre}}});
    plan.events.push_back({"reverse", {{{{26500, "tap right"}}, Key::Right}}});
    std::vector<Line> lines = recovery(plan);
    std::vector<std::string> texts;
    for (const Line& l : lines)
        texts.push_back(l.text);
    std::vector<std::string> expected = {"load 0", "free", "temperature " + degrees(plan.recoveryHalfDegrees)};
    expected.insert(expected.end(), 10, "tap up hold 40ms");   // 500 to 1000
    expected.insert(expected.end(), {"stall", "free", "tap centre hold 40ms", "expect serial \"Enabled\\tCCW\" within 1.1s",
                                     "expect Motor.sp 1000..1000"});
    expected.push_back("expect display \"" + temperatureText(plan.recoveryHalfDegrees) + "\"");
    expected.insert(expected.end(), {"expect Motor.RPM 980..1020 for 1000ms", "end"});
    EXPECT_EQ(texts, expected);
    EXPECT_GE(lines[14].ms - lines[13].ms, 3000) << "held past the ramp's longest way to a held rotor's stop";
    EXPECT_GT(lines[15].ms, lines[14].ms) << "let go before the start";
    EXPECT_EQ(lines[0].ms, plan.recoveryMs);
}

TEST(CampaignRecovery, TemperatureLineAsTheFirmwareDrawsIt)
{
    struct Case {
        int halfDegrees;
        std::string line;
    } cases[] = {
        {47, "Temp: 23.5 C"},  {0, "Temp: 00.0 C"},    {-1, "Temp:-00.5 C"},  {-25, "Temp:-12.5 C"},
        {-110, "Temp:-55.0 C"}, {199, "Temp: 99.5 C"}, {200, "Temp:>99.9 C"}, {250, "Temp:>99.9 C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(temperatureText(c.halfDegrees), c.line) << c.halfDegrees;
}

// A failure that needs two events out of many: the minimiser keeps exactly
// those, within its budget, trying candidates in batches.
TEST(CampaignMinimise, KeepsOnlyTheEventsTheFailureNeeds)
{
    RunPlan plan = generate(1, 1);
    plan.events.clear();
    for (int i = 0; i < 20; ++i)
        plan.events.push_back({i == 13 ? "fault" : i == 4 ? "load" : "temperature", {{{{20000 + 10 * i, "x"}}, {}}}});
    auto needs = [](const RunPlan& p) {
        int found = 0;
        for (const Event& e : p.events)
            found += e.kind == "fault" || e.kind == "load";
        return found == 2;
    };
    int batches = 0;
    StillFails stillFails = [&](const std::vector<RunPlan>& plans) {
        ++batches;
        EXPECT_LE(plans.size(), 4u);
        std::vector<bool> fails;
        for (const RunPlan& p : plans)
            fails.push_back(needs(p));
        return fails;
    };
    Minimised m = minimise(plan, stillFails, 60, 4);
    ASSERT_EQ(m.plan.events.size(), 2u);
    EXPECT_EQ(m.plan.events[0].kind, "load");
    EXPECT_EQ(m.plan.events[1].kind, "fault");
    EXPECT_LE(m.runs, 60);
    EXPECT_LT(batches, m.runs);

    Minimised bounded = minimise(plan, stillFails, 5, 4);
    EXPECT_EQ(bounded.runs, 5);
    EXPECT_TRUE(needs(bounded.plan));
}

// A storm whose one tap matters shrinks to that tap: parts of an event go on their own.
TEST(CampaignMinimise, ThenSinglePartsOfAnEvent)
{
    RunPlan plan = generate(1, 1);
    plan.events = {{"key-storm", {}}};
    for (int i = 0; i < 6; ++i)
        plan.events[0].atoms.push_back({{{20000 + 100 * i, "tap " + std::to_string(i)}}, Key::Up});
    StillFails stillFails = [](const std::vector<RunPlan>& plans) {
        std::vector<bool> fails;
        for (const RunPlan& p : plans) {
            bool has = false;
            for (const Event& e : p.events)
                for (const Atom& a : e.atoms)
                    has = has || a.lines[0].text == "tap 3";
            fails.push_back(has);
        }
        return fails;
    };
    Minimised m = minimise(plan, stillFails, 40, 8);
    ASSERT_EQ(m.plan.events.size(), 1u);
    ASSERT_EQ(m.plan.events[0].atoms.size(), 1u);
    EXPECT_EQ(m.plan.events[0].atoms[0].lines[0].text, "tap 3");
}

// The verdicts of a run from its exit status and summary.json.
TEST(CampaignInvariants, JudgedFromTheExitStatusAndTheSummary)
{
    path dir = tooltest::scratch("campaign-judge");
    tooltest::fs::create_directories(dir);
    auto summary = [&](const std::string& limits, const std::string& expectations) {
        std::ofstream(dir / "summary.json") << "{\"limits\": [" << limits << "], \"expectations\": [" << expectations << "]}";
    };
    const std::string kept = R"({"name": "stack", "limit": "stack high-water <= 1024 bytes", "unit": "bytes", "figure": 388, "verdict": "kept"})";
    const std::string broken = R"({"name": "report-gap", "limit": "report gap <= 0.5 s", "unit": "s", "figure": 1.0, "verdict": "broken"})";
    const std::string off = R"({"name": "settling", "limit": "settling time", "figure": null, "verdict": "off"})";
    const std::string passed = R"({"where": "a.scn:3", "outcome": "passed", "message": ""})";
    const std::string failed = R"({"where": "a.scn:4", "expectation": "40.000 s expect Motor.sp 1000..1000", "outcome": "failed", "message": "expected 1000 seen 0"})";
    struct Case {
        const char* what;
        int waitStatus;
        std::string limits, expectations;
        std::vector<std::string> broken;   // the invariants broken; the first says why
        std::string why;
    } cases[] = {
        {"a sound run", 0, kept + "," + off, passed, {}, ""},
        {"a broken limit", 1 << 8, kept + "," + broken, passed, {"report gap"}, "report gap <= 0.5 s: seen 1 s"},
        {"a failed expectation", 1 << 8, kept, passed + "," + failed, {"recovery"}, "expected 1000 seen 0"},
        {"bad input", 2 << 8, kept, passed, {"judged"}, "exit status 2: "},
        {"a signal", SIGSEGV, kept, passed, {"judged"}, "killed by signal 11"},
        {"exit 1 with nothing broken", 1 << 8, kept, passed, {"judged"}, "exit status 1 disagrees with the verdicts"},
        {"exit 0 with a limit broken", 0, broken, passed, {"judged", "report gap"}, "exit status 0 disagrees with the verdicts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        summary(c.limits, c.expectations);
        RunVerdicts v = judge(c.waitStatus, dir.string(), (dir / "no-log").string());
        EXPECT_EQ(v.passed(), c.broken.empty());
        for (size_t i = 0; i < kInvariants.size(); ++i)
            EXPECT_EQ(v.broken(i), std::count(c.broken.begin(), c.broken.end(), kInvariants[i].name) == 1)
                << kInvariants[i].name;
        if (!c.broken.empty())
            EXPECT_EQ(v.why[invariantIndex(c.broken[0])], c.why);
        if (c.broken.empty() || c.broken[0] != "judged")
            EXPECT_EQ(v.figures[invariantIndex("stack")].value_or(0), c.limits.find("388") != std::string::npos ? 388 : 0);
    }
    tooltest::fs::remove(dir / "summary.json");
    EXPECT_TRUE(judge(0, dir.string(), "").broken(invariantIndex("judged"))) << "no summary";
}

}  // namespace
