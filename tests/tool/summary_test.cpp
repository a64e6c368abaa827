// The summary's figures on made-up telemetry: the ramp's overrun apart from
// the PI loop's overshoot, the steady-state error only over 2 s of a settled
// span, a load step's dip and recovery, and the limits each breaks or keeps.
#include "tool/FaultFigures.h"
#include "tool/Summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace {

using namespace sim::tool;

struct Segment {
    double seconds;
    double from, to;   // measured rpm, linear in between
    bool ramping = false, enable = true;
};

constexpr double kStep = 0.01;
constexpr double kStart = 20.0;

// Samples every 10 ms: stopped for 1 s, then the segments from kStart on.
std::vector<Sample> trace(std::initializer_list<Segment> segments, uint32_t sp = 3000)
{
    std::vector<Sample> out;
    double t = kStart - 1;
    auto push = [&](double rpm, bool ramping, bool enable) {
        Sample s{};
        s.time = t;
        s.rpm = uint32_t(rpm + 0.5);
        s.sp = sp;
        s.enable = enable;
        s.ramping = ramping;
        s.cw = true;
        out.push_back(s);
        t += kStep;
    };
    while (t < kStart - 1e-9)
        push(0, false, false);
    for (const Segment& g : segments) {
        int n = int(g.seconds / kStep + 0.5);
        for (int i = 0; i < n; ++i)
            push(g.from + (g.to - g.from) * i / n, g.ramping, g.enable);
    }
    return out;
}

Action actionAt(double time, const std::string& text) { return parseAction(std::to_string(time) + " " + text, "test"); }

Summary summarise(const std::vector<Sample>& samples, const std::vector<std::pair<double, double>>& loads = {})
{
    Summary s;
    motorFigures(samples, loads, s);
    return s;
}

TEST(Figures, TheRampsOverrunIsNotThePiLoopsOvershoot)
{
    // Up the ramp past the set-point, the dip at the hand-over, a slow climb that never passes it.
    Summary s = summarise(trace({{3.0, 0, 3300, true}, {0.5, 3300, 2000}, {10.0, 2000, 3000}, {4.0, 3000, 3000}}));
    ASSERT_TRUE(s.started);
    EXPECT_NEAR(s.startAt, kStart, 1e-9);
    EXPECT_NEAR(*s.handover, 3.0, 1e-9);
    EXPECT_NEAR(*s.overrun, 10.0, 0.1);
    EXPECT_NEAR(*s.overshoot, 0.0, 1e-9);
    EXPECT_NEAR(*s.settling, 3.5 + 10.0 * (1 - 60.0 / 1000), 0.02) << "into the band 60 rpm below";
    EXPECT_NEAR(*s.steadyError, 0, 1e-9);
    EXPECT_TRUE(brokenLimits(s).empty());

    // The PI loop's own overshoot past 10 %.
    s = summarise(trace({{3.0, 0, 3000, true}, {0.5, 3000, 2000}, {2.0, 2000, 3400}, {2.0, 3400, 3000},
                         {3.0, 3000, 3000}}));
    EXPECT_NEAR(*s.overrun, 0.0, 0.1);
    EXPECT_NEAR(*s.overshoot, 13.3, 0.1);
    EXPECT_EQ(brokenLimits(s), std::vector<std::string>{"overshoot <= 10 %"});
    Limits loose;
    EXPECT_EQ(setLimit(loose, "overshoot", "15%"), "");
    EXPECT_TRUE(brokenLimits(s, loose).empty());
}

TEST(Figures, SteadyStateErrorOnlyOverTwoSecondsOfASettledSpan)
{
    struct Case {
        const char* what;
        double settledFor;   // s in the band before the span ends
        double level;        // rpm it holds there
        bool given;
        Verdict::State settling;
    } cases[] = {
        {"2.5 s settled", 2.5, 2970, true, Verdict::Kept},
        {"1.5 s settled", 1.5, 2970, false, Verdict::Kept},
        {"not settled in a span shorter than the limit", 3.0, 2900, false, Verdict::NotApplicable},
        {"not settled in 20 s", 16.0, 2900, false, Verdict::Broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Summary s = summarise(trace({{3.0, 0, 3000, true}, {1.0, 3000, 2000}, {2.0, 2000, c.level},
                                     {c.settledFor, c.level, c.level}, {1.0, 0, 0, false, false}}));
        ASSERT_TRUE(s.handover);
        EXPECT_EQ(bool(s.steadyError), c.given);
        if (c.given)
            EXPECT_NEAR(*s.steadyError, -30, 1e-9);
        auto v = verdicts(s, {});
        auto error = std::find_if(v.begin(), v.end(), [](const Verdict& x) { return x.name == "error"; });
        auto settling = std::find_if(v.begin(), v.end(), [](const Verdict& x) { return x.name == "settling"; });
        EXPECT_EQ(error->state, c.given ? Verdict::Kept : Verdict::NotApplicable);
        EXPECT_EQ(settling->state, c.settling);
    }
}

TEST(Figures, ALoadStepGetsItsDipAndRecovery)
{
    // Settled at 3000; 1.5 mNm at 30 s pulls it to 2700 within 0.3 s, back in the band at 31.1 s.
    auto samples = trace({{3.0, 0, 3000, true}, {7.0, 3000, 3000}, {0.3, 3000, 2700}, {1.0, 2700, 3000},
                          {3.0, 3000, 3000}});
    Summary s = summarise(samples, {{30.0, 0.0015}});
    ASSERT_EQ(s.loadSteps.size(), 1u);
    EXPECT_DOUBLE_EQ(s.loadSteps[0].dip, 300);
    EXPECT_EQ(s.loadSteps[0].setpoint, 3000);
    ASSERT_TRUE(s.loadSteps[0].recovery);
    EXPECT_NEAR(*s.loadSteps[0].recovery, 0.3 + 1.0 * 240 / 300, 0.02);
    auto f = figures(s);
    EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](const Figure& x) { return x.key == "load_step_1_dip" && x.unit == "rpm"; }));

    // A step it does not come back from.
    s = summarise(trace({{3.0, 0, 3000, true}, {7.0, 3000, 3000}, {0.3, 3000, 2500}, {2.0, 2500, 2500}}),
                  {{30.0, 0.003}});
    ASSERT_EQ(s.loadSteps.size(), 1u);
    EXPECT_FALSE(s.loadSteps[0].recovery);
}

TEST(Limits, WithoutAStartTheControlLimitsDoNotApply)
{
    Summary s = summarise(trace({{5.0, 0, 0, false, false}}));
    EXPECT_FALSE(s.started);
    s.longestStall = 0.7;
    s.longestReportGap = 1.0;
    for (const Verdict& v : verdicts(s, {}))
        if (v.limit && !std::set<std::string>{"stall", "report-gap", "stack", "peak-current", "over-current-time", "fault-current-time"}.count(v.name))
            EXPECT_EQ(v.state, Verdict::NotApplicable) << v.name;
    EXPECT_EQ(brokenLimits(s), std::vector<std::string>{"main-loop stall <= 500 ms"});
    std::string text = format(s);
    EXPECT_NE(text.find("no motor start in this run: the control limits do not apply"), std::string::npos) << text;
    EXPECT_EQ(text.find("all kept"), std::string::npos);
}

// A shoot-through, a fault and a framing error each fail a run that keeps every
// other limit, through the same verdicts as a broken limit, in text and JSON.
TEST(Limits, AShootThroughAFaultOrAFramingErrorAloneFailsTheRun)
{
    struct Case {
        const char* name;
        void (*spoil)(Summary&);
        const char* broken;
    } cases[] = {
        {"shoot-through", [](Summary& s) { s.shootThroughs = 1; }, "no shoot-through"},
        {"fault", [](Summary& s) { s.faults.push_back("HardFault at 0x00000100"); }, "no fault"},
        {"framing error", [](Summary& s) { s.framingErrors = 1; }, "no framing error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Summary s = summarise(trace({{5.0, 0, 0, false, false}}));
        s.serialBytes = 40;
        EXPECT_EQ(exitStatus(s, {}), 0);
        c.spoil(s);
        EXPECT_EQ(brokenLimits(s), std::vector<std::string>{c.broken});
        EXPECT_EQ(exitStatus(s, {}), 1);
        nlohmann::json j = nlohmann::json::parse(formatJson(s));
        auto limit = std::find_if(j["limits"].begin(), j["limits"].end(),
                                  [&](const nlohmann::json& l) { return l["name"] == c.name; });
        ASSERT_NE(limit, j["limits"].end());
        EXPECT_EQ((*limit)["verdict"], "broken");
        EXPECT_EQ(j["figures"]["serial_frames"]["value"], 40);
    }
}

// A limit set off is shown and not judged; a board report and a stack past
// its reserve fail the run.
TEST(Limits, OffIsNotJudgedWhileABoardReportAndTheStackFail)
{
    Summary s = summarise(trace({{3.0, 0, 3000, true}, {30.0, 3000, 3000}}));
    Limits l;
    l.settling = 1;
    EXPECT_EQ(exitStatus(s, l), 1);
    l.settling = kLimitOff;
    EXPECT_EQ(exitStatus(s, l), 0);
    EXPECT_NE(format(s, l).find("settling time                            off"), std::string::npos) << format(s, l);

    s.reports.push_back("30.000 s: unknown register: a write to 0x40001ffc");
    s.stackBytes = 1100;
    EXPECT_EQ(brokenLimits(s, l), (std::vector<std::string>{"stack high-water <= 1024 bytes", "no board report"}));
    EXPECT_EQ(exitStatus(s, l), 1);
    nlohmann::json j = nlohmann::json::parse(formatJson(s, l));
    std::map<std::string, std::string> states;
    for (const auto& limit : j["limits"])
        states[limit["name"]] = limit["verdict"];
    EXPECT_EQ(states["settling"], "off");
    EXPECT_EQ(states["stack"], "broken");
    EXPECT_EQ(states["board report"], "broken");
}

TEST(Limits, SetByNameWithUnits)
{
    struct Case {
        const char* name;
        const char* value;
        double Limits::*field;
        double expected;
        const char* error;
    } cases[] = {
        {"settling", "25s", &Limits::settling, 25, ""},
        {"stall", "5ms", &Limits::stall, 0.005, ""},
        {"report-gap", "1.5", &Limits::reportGap, 1.5, ""},
        {"overshoot", "12%", &Limits::overshoot, 12, ""},
        {"stack", "800", &Limits::stack, 800, ""},
        {"settling", "off", &Limits::settling, kLimitOff, ""},
        {"settling", "5%", &Limits::settling, 20, "bad value '5%' for the limit settling (a number of s or ms, not negative, or off)"},
        {"stack", "1kB", &Limits::stack, 1024, "bad value '1kB' for the limit stack (a number of bytes, not negative, or off)"},
        {"speed", "1", &Limits::settling, 20, "unknown limit 'speed' (expected handover, overrun, overshoot, settling, error, stall, report-gap, stack, "
         "peak-current, over-current-time, fault-current-time, fault-overspeed, hall-stop, stall-stop)"},
        {"peak-current", "6.5A", &Limits::peakCurrent, 6.5, ""},
        {"hall-stop", "30ms", &Limits::hallStop, 0.03, ""},
        {"over-current-time", "2s", &Limits::overCurrent, 2, ""},
    };
    for (const Case& c : cases) {
        Limits l;
        EXPECT_EQ(setLimit(l, c.name, c.value), c.error) << c.name << "=" << c.value;
        EXPECT_DOUBLE_EQ(l.*(c.field), c.expected) << c.name << "=" << c.value;
    }
}

// The JSON form carries what the text says: each figure's value in its
// decimals and unit, each limit's verdict.
TEST(SummaryJson, AgreesWithTheText)
{
    Summary s = summarise(trace({{3.0, 0, 3300, true}, {0.5, 3300, 2000}, {10.0, 2000, 3000}, {1.0, 3000, 3000}}),
                          {{35.0, 0.001}});
    s.longestStall = 0.226;
    s.longestReportGap = 1.2;
    s.expectations.push_back({"t.scn:3", "40.000 s expect Motor.RPM 2940..3060", false, "expected ...; seen 2890"});
    s.exitStatus = exitStatus(s, {});
    ASSERT_EQ(s.exitStatus, 1);
    std::string text = format(s);
    nlohmann::json j = nlohmann::json::parse(formatJson(s));
    EXPECT_EQ(j["schema"], "rotorsim-summary");
    EXPECT_EQ(j["exit_status"], 1);
    for (const Figure& f : figures(s)) {
        const auto& jf = j["figures"][f.key];
        EXPECT_EQ(jf["unit"], f.unit) << f.key;
        if (!f.value) {
            EXPECT_TRUE(jf["value"].is_null()) << f.key;
            continue;
        }
        char value[64];
        std::snprintf(value, sizeof value, "%.*f", f.decimals, jf["value"].get<double>());
        std::string line = f.label + ":";
        line += std::string(std::max<size_t>(20, line.size()) - line.size(), ' ') + value;
        EXPECT_NE(text.find(line), std::string::npos) << f.key << ": " << line;
    }
    for (const auto& limit : j["limits"]) {
        std::string state = limit["verdict"] == "broken" ? "BROKEN" : limit["verdict"] == "kept" ? "kept" : "n/a";
        char line[128];
        std::snprintf(line, sizeof line, "  %-40s %s\n", limit["limit"].get<std::string>().c_str(), state.c_str());
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(j["limits"][6]["name"], "report-gap");
    EXPECT_EQ(j["limits"][6]["verdict"], "broken");
    EXPECT_EQ(j["expectations"][0]["outcome"], "failed");
    EXPECT_NE(text.find("t.scn:3: 40.000 s expect Motor.RPM 2940..3060: FAILED (expected ...; seen 2890)"),
              std::string::npos) << text;
    EXPECT_NE(text.find("exit status:        1"), std::string::npos);
}

// Each Hall or stall fault against the bridge's drive spans: how long the
// bridge drove on with it, and the verdict against its bound (a Hall fault's
// 50 ms, or two electrical revolutions at a slow speed, up to the held
// rotor's 1 s).
TEST(FaultFigures, EachFaultIsJudgedByHowLongTheBridgeDroveOn)
{
    struct Case {
        const char* what;
        const char* on;
        const char* off;
        double rpm;                    // true speed at the onset
        std::vector<Span> drives;
        double driven;                 // s
        bool stopped;
        Verdict::State hall, stall;
    } cases[] = {
        {"a Hall fault at 3000 rpm, off in 30 ms", "fault hall-a on", "fault hall-a off", 3000, {{19.5, 30.03}},
         0.03, true, Verdict::Kept, Verdict::NotApplicable},
        {"a Hall fault at 3000 rpm, off in 80 ms", "fault hall-b on", "fault hall-b off", 3000, {{19.5, 30.08}},
         0.08, true, Verdict::Broken, Verdict::NotApplicable},
        {"a Hall fault at 300 rpm: two revolutions are 100 ms", "fault hall-c on", "fault hall-c off", 300,
         {{19.5, 30.09}}, 0.09, true, Verdict::Kept, Verdict::NotApplicable},
        {"driven on until the fault ended, within the bound", "fault hall-a on", "fault hall-a off", 3000,
         {{19.5, 40}}, 0.04, false, Verdict::Kept, Verdict::NotApplicable},
        {"a start during the fault counts from the start", "fault hall-a on", "fault hall-a off", 0,
         {{19.5, 29.0}, {30.01, 30.6}}, 0.59, true, Verdict::Kept, Verdict::NotApplicable},
        {"a held rotor off in 0.9 s", "stall", "free", 3000, {{19.5, 30.9}}, 0.9, true, Verdict::NotApplicable,
         Verdict::Kept},
        {"a held rotor driven 1.2 s", "stall", "free", 3000, {{19.5, 31.2}}, 1.2, true, Verdict::NotApplicable,
         Verdict::Broken},
        {"the bridge already off", "stall", "free", 0, {{19.5, 29.0}}, 0, false, Verdict::NotApplicable,
         Verdict::NotApplicable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Sample> samples;
        for (double t = 29.0; t < 32; t += 0.01) {
            Sample x{};
            x.time = t;
            x.trueRpm = t < 30 ? c.rpm : 0;
            x.sp = 3000;
            x.enable = true;
            samples.push_back(x);
        }
        bool shortWindow = std::string(c.what).find("until the fault ended") != std::string::npos;
        std::vector<Action> actions = {actionAt(30.0, c.on), actionAt(shortWindow ? 30.04 : 31.5, c.off)};
        Summary s;
        faultFigures(samples, faultWindows(actions, 32.0), c.drives, 4, s);
        ASSERT_EQ(s.faultStops.size(), c.drives.size() == 1 && c.driven == 0 ? 0u : 1u);
        if (!s.faultStops.empty()) {
            EXPECT_NEAR(s.faultStops[0].driven, c.driven, 1e-9);
            EXPECT_EQ(s.faultStops[0].stopped, c.stopped);
        }
        std::map<std::string, Verdict::State> states;
        for (const Verdict& v : verdicts(s, {}))
            states[v.name] = v.state;
        EXPECT_EQ(states["hall-stop"], c.hall);
        EXPECT_EQ(states["stall-stop"], c.stall);
    }

    // Above the rated current: the whole span counts for over-current-time,
    // only its part under the fault for fault-current-time.
    Summary s;
    s.aboveRated = {{29.0, 30.5}, {30.6, 30.9}};
    faultFigures({}, faultWindows({actionAt(30.0, "stall"), actionAt(31.0, "free")}, 32.0), {}, 4, s);
    ASSERT_TRUE(s.faultAboveRated);
    EXPECT_DOUBLE_EQ(s.faultAboveRated->from, 30.0);
    EXPECT_DOUBLE_EQ(s.faultAboveRated->length(), 0.5);
    EXPECT_EQ(brokenLimits(s), std::vector<std::string>{"time above rated current <= 1 s"});
}

// While a fault is on, the rotor's speed against the highest set-point of the
// second before (or its speed when the fault came): a set-point lowered during
// the fault and the ramp's overrun are no overspeed, a run-away is; outside
// the faults nothing counts. A stop in the ramp leaves the ramp's speed.
TEST(FaultFigures, OverspeedOnlyWhileAFaultIsOn)
{
    auto samples = [](double rpmAfter, uint32_t spAfter) {
        std::vector<Sample> out;
        for (double t = 29.0; t < 33; t += 0.01) {
            Sample x{};
            x.time = t;
            x.trueRpm = t < 30.5 ? 3000 : t < 31.5 ? 3000 + (rpmAfter - 3000) * (t - 30.5) : rpmAfter;
            x.sp = t < 30.5 ? 3000 : spAfter;
            out.push_back(x);
        }
        out.back().trueRpm = 9000;   // after the fault
        return out;
    };
    std::vector<Action> actions = {actionAt(30.0, "fault hall-a on"), actionAt(32.5, "fault hall-a off")};
    Summary runaway;
    faultFigures(samples(4860, 3000), faultWindows(actions, 33), {}, 4, runaway);
    EXPECT_NEAR(*runaway.faultOverspeed, 62.0, 0.1);
    EXPECT_NEAR(*runaway.faultTopRpm, 4860, 1);
    EXPECT_EQ(brokenLimits(runaway), std::vector<std::string>{"overspeed under a fault <= 10 %"});
    Summary lowered;
    faultFigures(samples(2000, 2000), faultWindows(actions, 33), {}, 4, lowered);
    EXPECT_NEAR(*lowered.faultOverspeed, 0.0, 1.0) << "the rotor follows the lowered set-point within the second";
    // The ramp's overrun, until the speed is back at the set-point, is the ramp's own.
    auto ramp = samples(3000, 3000);
    for (Sample& x : ramp) {
        x.enable = true;
        x.ramping = x.time >= 30.1 && x.time < 30.2;   // a start during the fault
        x.rpm = uint32_t(x.trueRpm = x.time < 30.1 ? 0 : x.time < 30.2 ? 3500 : x.time < 30.4 ? 3300 : 3000);
    }
    Summary overrun;
    faultFigures(ramp, faultWindows(actions, 33), {}, 4, overrun);
    EXPECT_NEAR(*overrun.faultOverspeed, 0.0, 1e-9);
    // A stop in the ramp: the rotor coasts on the ramp's speed, the bridge off.
    for (Sample& x : ramp) {
        x.enable = x.time < 30.2;
        x.rpm = x.enable ? x.rpm : 0;
    }
    Summary coasting;
    faultFigures(ramp, faultWindows(actions, 33), {}, 4, coasting);
    EXPECT_NEAR(*coasting.faultOverspeed, 0.0, 1e-9);
    Summary none;
    faultFigures(samples(3000, 3000), {}, {}, 4, none);
    EXPECT_FALSE(none.faultOverspeed);
    EXPECT_FALSE(none.faultSeen);
}

}  // namespace
