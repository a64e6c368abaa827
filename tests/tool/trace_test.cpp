// --trace: the timeline read back as JSON, checked against the Trace Event
// format's required fields and against the board's own times.
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

namespace {

using namespace tooltest;
using nlohmann::json;

constexpr double kTicksPerMicro = 720;

sim::Ticks ticks(const json& event) { return sim::Ticks(std::llround(event["ts"].get<double>() * kTicksPerMicro)); }

// What a viewer needs: each event a phase, a process, a thread, a name; a time
// for all but metadata; a duration for a complete event; every track named.
std::map<int, std::string> checkFormat(const json& trace)
{
    std::map<int, std::string> tracks;
    EXPECT_TRUE(trace["traceEvents"].is_array());
    EXPECT_EQ(trace["displayTimeUnit"], "ns");
    for (const json& e : trace["traceEvents"]) {
        for (const char* field : {"ph", "pid", "tid", "name"})
            EXPECT_TRUE(e.contains(field)) << e.dump();
        std::string ph = e["ph"];
        EXPECT_TRUE(ph == "M" || ph == "X" || ph == "i") << e.dump();
        if (ph == "M" && e["name"] == "thread_name")
            tracks[e["tid"]] = e["args"]["name"];
        if (ph != "M")
            EXPECT_TRUE(e["ts"].is_number()) << e.dump();
        if (ph == "X")
            EXPECT_GE(e["dur"].get<double>(), 0) << e.dump();
        if (ph == "i")
            EXPECT_TRUE(e["s"] == "t" || e["s"] == "g") << e.dump();
    }
    for (const json& e : trace["traceEvents"])
        if (e["ph"] != "M" && e["tid"] != 0)
            EXPECT_TRUE(tracks.count(e["tid"])) << "an event on an unnamed track: " << e.dump();
    return tracks;
}

// Events on the track named `track`, in time order.
std::vector<json> on(const json& trace, const std::map<int, std::string>& tracks, const std::string& track)
{
    std::vector<json> list;
    for (const json& e : trace["traceEvents"])
        if (e["ph"] != "M" && tracks.count(e["tid"]) && tracks.at(e["tid"]) == track)
            list.push_back(e);
    std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) { return ticks(a) < ticks(b); });
    return list;
}

// A start (tap centre at 20 s) from the boot checkpoint with `--trace` and `options`, read back.
struct Traced {
    fs::path dir, file;
    Outcome outcome;
    json trace;
    std::map<int, std::string> tracks;
};

Traced traceStart(const std::string& name, const std::string& options)
{
    Traced t;
    t.dir = scratch(name);
    t.file = t.dir / "trace.json";
    t.outcome = cachedRotorsim("--at '20s tap centre' --trace " + t.file.string() + " " + options +
                               " --quiet --brief --out " + (t.dir / "out").string(), t.dir);
    t.trace = json::parse(read(t.file));
    t.tracks = checkFormat(t.trace);
    return t;
}

// The first Hall edge of a start (open-loop ramp from 20 s), its port-2
// handler and the two gate writes of its commutation, at the board's ticks:
// the core takes the interrupt at the edge (nothing else runs, held off 0
// cycles), and the writes come 108 and 114 core cycles (at 36 MHz) into the handler.
// The same with a profile and coverage watching the core beside the trace: each
// is told all, as it is without the trace.
class TraceBeside : public ::testing::TestWithParam<const char*> {};

TEST_P(TraceBeside, AHallEdgeItsHandlerAndItsGateWritesAtTheBoardsTimes)
{
    auto [dir, file, o, trace, tracks] =
        traceStart(std::string("trace-hall") + (*GetParam() ? "-beside" : ""),
                   std::string("--until 21.9 --trace-window 21.87s..21.89s ") + GetParam());
    ASSERT_EQ(o.status, 0) << o.err;
    if (*GetParam()) {
        Outcome alone = cachedRotorsim("--at '20s tap centre' --until 21.9 --profile --coverage --quiet --brief --out " +
                                       (dir / "alone").string(), dir);
        ASSERT_EQ(alone.status, 0) << alone.err;
        for (const char* name : {"profile.folded", "coverage.info"})
            EXPECT_EQ(read(dir / "out" / name), read(dir / "alone" / name)) << name << " differs beside the trace";
    }
    EXPECT_EQ(trace["otherData"]["cut"], false);
    for (const json& e : trace["traceEvents"])
        if (e["ph"] != "M")
            EXPECT_TRUE(ticks(e) >= sim::Clock::fromSeconds(21.87) && ticks(e) < sim::Clock::fromSeconds(21.89)) << e.dump();

    std::vector<json> halls = on(trace, tracks, "Hall lines");
    std::vector<json> handler = on(trace, tracks, "PIOINT2_IRQHandler (IRQ 29)");
    std::vector<json> gates = on(trace, tracks, "bridge gates");
    ASSERT_FALSE(halls.empty());
    ASSERT_FALSE(handler.empty());
    const json& edge = halls.front();
    EXPECT_EQ(edge["name"], "Hall A falls");
    EXPECT_EQ(ticks(edge), 15753022920u);
    auto entry = std::find_if(handler.begin(), handler.end(), [&](const json& e) { return ticks(e) >= ticks(edge); });
    ASSERT_NE(entry, handler.end());
    json summary = json::parse(read(dir / "out" / "summary.json"));
    ASSERT_EQ(summary["figures"]["core_clock"]["value"], 36.0);
    const sim::Ticks cycle = sim::Clock::kTicksPerSecond / 36'000'000;
    EXPECT_EQ(ticks(*entry), ticks(edge));
    EXPECT_EQ((*entry)["args"]["entry"], "taken");
    EXPECT_EQ((*entry)["args"]["held_off_cycles"], 0);
    sim::Ticks end = ticks(*entry) + sim::Ticks(std::llround((*entry)["dur"].get<double>() * kTicksPerMicro));
    EXPECT_EQ(end - ticks(*entry), 879 * cycle);
    std::vector<sim::Ticks> writes;
    for (const json& g : gates)
        if (ticks(g) >= ticks(*entry) && ticks(g) < end)
            writes.push_back(ticks(g) - ticks(*entry));
    EXPECT_EQ(writes, (std::vector<sim::Ticks>{108 * cycle, 114 * cycle}));
    EXPECT_EQ(gates.front()["name"], "commutation");
    EXPECT_EQ(gates[1]["args"]["on"], "L2 H3");

    // Every Hall edge of the window is followed by its handler's entry.
    for (const json& h : halls)
        EXPECT_TRUE(std::any_of(handler.begin(), handler.end(), [&](const json& e) { return ticks(e) >= ticks(h); }));
    EXPECT_FALSE(on(trace, tracks, "SysTick_Handler (SysTick)").empty());
    EXPECT_FALSE(on(trace, tracks, "main line").empty());
}

INSTANTIATE_TEST_SUITE_P(Alone, TraceBeside, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(WithProfileAndCoverage, TraceBeside, ::testing::Values("--profile --coverage"));

sim::Ticks endOf(const json& span) { return ticks(span) + sim::Ticks(std::llround(span["dur"].get<double>() * kTicksPerMicro)); }

// As the core takes them, early in a start: the I2C interrupt preempts the
// tick's handler and lies inside it; later it arrives while the tick's entry
// is under way and takes its place (that entry is no span), and the tick's
// handler, still pending, is tail-chained where the I2C handler returns.
TEST(Trace, PreemptionLateArrivalAndTailChainAsTheCoreTakesThem)
{
    auto [dir, file, o, trace, tracks] = traceStart("trace-chain", "--until 20.72 --trace-window 20.7138s..20.7149s");
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<json> tick = on(trace, tracks, "SysTick_Handler (SysTick)");
    std::vector<json> i2c = on(trace, tracks, "I2C_IRQHandler (IRQ 15)");
    ASSERT_EQ(tick.size(), 2u);
    ASSERT_GE(i2c.size(), 2u);
    const sim::Ticks cycle = 20;   // at 36 MHz

    const json& inner = i2c.front();
    EXPECT_EQ(inner["args"]["preempts"], "SysTick");
    EXPECT_GT(ticks(inner), ticks(tick[0]));
    EXPECT_LT(endOf(inner), endOf(tick[0]));

    auto arrival = std::find_if(i2c.begin(), i2c.end(), [](const json& e) { return e["args"]["entry"] == "late arrival"; });
    ASSERT_NE(arrival, i2c.end());
    const json& late = *arrival;
    EXPECT_EQ(ticks(late), 14914661620u);
    EXPECT_EQ(endOf(late) - ticks(late), 74 * cycle);
    EXPECT_EQ(tick[1]["args"]["entry"], "tail-chain");
    EXPECT_EQ(ticks(tick[1]), endOf(late));
    EXPECT_EQ(tick[1]["args"]["held_off_cycles"], 90);
    EXPECT_EQ(ticks(tick[1]) - 90 * cycle, ticks(late) - 16 * cycle) << "pending since its own entry began";

    // The spans of one track never overlap.
    for (const auto& [tid, name] : tracks) {
        std::vector<json> spans = on(trace, tracks, name);
        for (size_t i = 1; i < spans.size(); ++i)
            if (spans[i]["ph"] == "X" && spans[i - 1]["ph"] == "X")
                EXPECT_LE(endOf(spans[i - 1]), ticks(spans[i])) << name;
    }
}

// A cap reached: one line says so, the file says it was cut and stays valid
// JSON, the summary names the file and the cut, and the run finishes.
TEST(Trace, TheCapCutsTheTraceAndTheRunGoesOn)
{
    auto [dir, file, o, trace, tracks] = traceStart("trace-cap", "--until 20.5 --trace-limit 40");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("trace: the cap of 40 events was reached at "), std::string::npos) << o.err;
    EXPECT_EQ(trace["otherData"]["cut"], true);
    EXPECT_EQ(trace["otherData"]["events"], 40);
    size_t events = 0;
    for (const json& e : trace["traceEvents"])
        events += e["ph"] != "M";
    EXPECT_EQ(events, 41u) << "the events and the one that says where the trace was cut";
    EXPECT_EQ(trace["traceEvents"].back()["name"], "trace cut: the cap of 40 events was reached");
    json summary = json::parse(read(dir / "out" / "summary.json"));
    EXPECT_EQ(summary["files"]["trace"], file.string());
    EXPECT_EQ(summary["trace"]["cut"], true);
    EXPECT_EQ(summary["exit_status"], 0);
    EXPECT_DOUBLE_EQ(summary["figures"]["simulated_time"]["value"].get<double>(), 1.0);
}

// The scenario's actions when they were done, a failed expectation at the
// time it judges, and a broken limit at the run's end.
TEST(Trace, ActionsExpectationsAndLimitsAreOnTheTimeline)
{
    auto [dir, file, o, trace, tracks] =
        traceStart("trace-limits", "--at '20.1s expect Motor.RPM 5000..6000' --limit stack=100 --until 20.3");
    EXPECT_EQ(o.status, 1) << o.err;
    std::vector<json> actions = on(trace, tracks, "scenario"), breaches = on(trace, tracks, "limits and reports");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["name"], "tap centre");
    EXPECT_EQ(ticks(actions[0]), sim::Clock::fromSeconds(20) + 20) << "the board's time when it was done";
    ASSERT_EQ(breaches.size(), 2u);
    EXPECT_EQ(breaches[0]["name"].get<std::string>().rfind("expectation failed: 20.100 s expect Motor.RPM", 0), 0u);
    EXPECT_EQ(ticks(breaches[0]), sim::Clock::fromSeconds(20.1));
    EXPECT_EQ(breaches[1]["name"], "limit broken: stack high-water <= 100 bytes");
    EXPECT_EQ(ticks(breaches[1]), sim::Clock::fromSeconds(20.3) + 20);
    EXPECT_EQ(trace["otherData"]["exit_status"], 1);
}

// A person resets the board (the debugger's monitor reset) once the run is under way.
class Resetter : public sim::tool::Participant {
public:
    void begin(sim::Board&, sim::tool::RunControls& controls) override { controls_ = &controls; }
    void poll(sim::Board& board) override
    {
        if (!done_ && board.seconds() > 19.55) {
            done_ = true;
            controls_->reset();
        }
    }

private:
    sim::tool::RunControls* controls_ = nullptr;
    bool done_ = false;
};

// Changes of the I2C clock line in a VCD file.
size_t sclChanges(const std::string& vcd)
{
    size_t at = vcd.find(" scl $end"), begin = vcd.rfind(' ', at - 1) + 1;
    std::string code = vcd.substr(begin, at - begin);
    std::istringstream lines(vcd.substr(vcd.find("$enddefinitions")));
    size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line == "0" + code || line == "1" + code;
    return n;
}

// After a reset the trace starts anew beside the waveforms, both still watching
// the board: the I2C frames of the start-up are in each.
TEST(Trace, StartsAnewAfterAReset)
{
    sim::tool::RunOptions o = fromBooted("trace-reset", 19.6);
    o.traceFile = (fs::path(o.outDir) / "trace.json").string();
    o.traceTo = o.vcdTo = 0.05;
    o.vcdFrom = 0;
    Resetter resetter;
    o.participants = {&resetter};
    EXPECT_EQ(sim::tool::run(o).exitCode, 0);
    json trace = json::parse(read(o.traceFile));
    std::map<int, std::string> tracks = checkFormat(trace);
    EXPECT_GE(on(trace, tracks, "I2C").size(), 10u);
    for (const json& e : trace["traceEvents"])
        if (e["ph"] != "M")
            EXPECT_LT(ticks(e), sim::Clock::fromSeconds(0.05)) << e.dump();
    EXPECT_GE(sclChanges(read(fs::path(o.outDir) / "waves.vcd")), 100u);
}

TEST(Trace, BadWindowsAndLimitsAreRefused)
{
    fs::path dir = scratch("trace-bad");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--trace-window 21s..20s", "--trace-window: '21s..20s' ends before it begins"},
        {"--trace-window 20s", "--trace-window: '20s' is not FROM..TO (20s..21s)"},
        {"--trace-window 20x..21s", "--trace-window"},
        {"--trace-limit 0", "--trace-limit: bad number '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = cachedRotorsim("--trace t.json " + c.args + " --until 20 --quiet --out " + (dir / "out").string(), dir);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

}  // namespace
