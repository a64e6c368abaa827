// rotorsim's runs on the real image: a short run's outputs against each other,
// the VCD's gate edges against the match registers, a run from a checkpoint
// against a straight one, and what the summary derives from a start. They
// start from the tool's boot checkpoint, made once and cached in the build
// folder.
#include "tool/Checkpoint.h"
#include "tool/CommandLine.h"
#include "tool/Run.h"
#include "tool/Waveforms.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace sim::tool;
using namespace tooltest;

constexpr double kBooted = kBootTime;

TEST(Run, ShortRunOutputsAreCompleteAndAgree)
{
    RunOptions o = fromBooted("short", 24.0);
    o.scenario.actions = {at(20.0, "tap centre bounce 3ms"), at(22.5, "snapshot spinning")};
    o.vcdTo = 21.1;   // a second and more: one report line goes out in it
    RunResult r = run(o);
    EXPECT_EQ(r.exitCode, 0);

    fs::path dir = o.outDir;
    for (const char* file : {"serial.txt", "telemetry.csv", "waves.vcd", "summary.txt", "summary.json",
                             "display-00022.500s-spinning.png", "display-00024.000s-end.png"})
        EXPECT_TRUE(fs::exists(dir / file)) << file;
    if (std::system("command -v gnuplot >/dev/null 2>&1") == 0)
        EXPECT_TRUE(fs::exists(dir / "telemetry.png"));
    std::string csv = read(dir / "telemetry.csv");
    EXPECT_EQ(size_t(std::count(csv.begin(), csv.end(), '\n')), r.samples.size() + 1) << "a header and a row a sample";
    EXPECT_NEAR(r.samples.size(), (24.0 - kBooted) * 100, 2) << "100 samples a second";
    EXPECT_NE(read(dir / "summary.txt").find("hand-over:"), std::string::npos);

    // Each report line against the telemetry samples around it: while the speed
    // changes fast, the line's reading lies between theirs.
    std::string serial;
    ASSERT_GE(r.serialLines.size(), 4u);
    for (const SerialLine& line : r.serialLines) {
        serial += line.text + "\n";
        std::istringstream in(line.text);
        double rpm = 0, mv = 0;
        std::string active, direction;
        if (!(in >> rpm >> mv >> active >> direction))
            continue;
        auto s = std::find_if(r.samples.rbegin(), r.samples.rend(), [&](const Sample& x) { return x.time <= line.time; });
        ASSERT_NE(s, r.samples.rend());
        const Sample& after = s == r.samples.rbegin() ? *s : *std::prev(s);
        SCOPED_TRACE("report at " + std::to_string(line.time) + " s: " + line.text);
        EXPECT_EQ(active, s->enable ? "Enabled" : "Disabled");
        EXPECT_EQ(direction, s->cw ? "CW" : "CCW");
        double tolerance = std::max(40.0, 0.02 * rpm);
        EXPECT_GE(rpm, std::min(s->rpm, after.rpm) - tolerance);
        EXPECT_LE(rpm, std::max(s->rpm, after.rpm) + tolerance);
        EXPECT_GE(mv, std::min(s->mv, after.mv) - 60.0);
        EXPECT_LE(mv, std::max(s->mv, after.mv) + 60.0);
    }
    EXPECT_NE(read(dir / "serial.txt").find(serial), std::string::npos) << "serial.txt holds the lines";

    // The VCD window as sigrok-cli reads it: the UART line decodes to the report sent in it.
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed";
    auto inWindow = std::find_if(r.serialLines.begin(), r.serialLines.end(),
                                 [](const SerialLine& l) { return l.time >= 20.05 && l.time < 21.0; });
    ASSERT_NE(inWindow, r.serialLines.end());
    std::string command = "sigrok-cli -i " + (dir / "waves.vcd").string() +
                          " -I vcd:downsample=10 -P uart:rx=txd:baudrate=118421 -A uart=rx-data 2>&1";
    FILE* decoder = popen(command.c_str(), "r");
    ASSERT_NE(decoder, nullptr);
    std::string decoded;
    for (unsigned byte; std::fscanf(decoder, " uart-1: %x", &byte) == 1;)
        decoded += char(byte);
    EXPECT_EQ(pclose(decoder), 0);
    EXPECT_NE(decoded.find(inWindow->text + "\n\r"), std::string::npos) << decoded;
}

// The boot checkpoint skips the start-up and changes nothing after it.
TEST(Checkpoint, ARunFromTheBootCheckpointGoesOnAsARunFromReset)
{
    RunOptions reset = fromBooted("from-reset", 21.0);
    reset.startFrom.clear();
    reset.fromReset = true;
    reset.scenario.actions = {at(20.0, "tap centre bounce 3ms")};
    RunResult a = run(reset);
    RunOptions boot = fromBooted("from-boot", 21.0);
    boot.scenario = reset.scenario;
    RunResult b = run(boot);
    std::string fromReset = read(fs::path(reset.outDir) / "telemetry.csv");
    std::string fromBoot = read(fs::path(boot.outDir) / "telemetry.csv");
    std::string rows = fromBoot.substr(fromBoot.find('\n') + 1);
    ASSERT_EQ(rows.substr(0, 7), "19.5000");
    EXPECT_EQ(fromReset.substr(fromReset.find("\n19.5000,") + 1), rows) << "the same rows from the boot on";
    ASSERT_FALSE(b.serialLines.empty());
    EXPECT_EQ(a.serialLines.back().text, b.serialLines.back().text);
}

// Signal name to its changes, from a VCD.
std::map<std::string, std::vector<std::pair<uint64_t, int>>> parseVcd(const std::string& text)
{
    std::map<std::string, std::string> names;
    std::map<std::string, std::vector<std::pair<uint64_t, int>>> changes;
    std::istringstream in(text);
    std::string word;
    uint64_t t = 0;
    while (in >> word) {
        if (word == "$var") {
            std::string type, width, code, name;
            in >> type >> width >> code >> name;
            names[code] = name;
        } else if (word[0] == '#') {
            t = std::stoull(word.substr(1));
        } else if ((word[0] == '0' || word[0] == '1') && names.count(word.substr(1))) {
            changes[names[word.substr(1)]].push_back({t, word[0] - '0'});
        }
    }
    return changes;
}

TEST(Waveforms, GateEdgesFollowTheMatchRegisters)
{
    sim::Board board(ROTORFW_ELF);
    loadCheckpoint(board, booted());
    board.joystick().press(sim::Joystick::Centre);
    board.runFor(0.1);
    board.joystick().release(sim::Joystick::Centre);
    board.runFor(0.5);   // on the open-loop ramp, commutating

    std::ostringstream vcd;
    sim::Ticks from = board.now();
    Waveforms waves(board, vcd, from, from + sim::Clock::fromSeconds(0.02));
    waves.sync();
    struct Probe {
        double at;   // ns into the window
        uint32_t match[Waveforms::kGates];
        uint64_t counts[Waveforms::kGates];   // a PWM cycle's counts on the gate's timer
    };
    std::vector<Probe> probes;
    for (int i = 0; i < 19; ++i) {
        board.runFor(0.001);
        waves.sync();
        Probe p{double(board.now() - from) * 1e9 / sim::Clock::kTicksPerSecond, {}, {}};
        for (int g = 0; g < Waveforms::kGates; ++g) {
            const sim::Timer& t = board.timer(Waveforms::kGateLines[g].timer);
            p.match[g] = t.match(Waveforms::kGateLines[g].channel);
            p.counts[g] = t.cycleTicks() / t.ticksPerCount();
        }
        probes.push_back(p);
    }
    board.runFor(0.002);
    waves.finish();

    auto changes = parseVcd(vcd.str());
    int pwmCycles = 0;
    for (const Probe& p : probes) {
        for (int g = 0; g < Waveforms::kGates; ++g) {
            ASSERT_NEAR(p.counts[g], 1800, 1) << "20 kHz at 36 MHz";
            double countNs = 1e9 / 36e6, period = p.counts[g] * countNs;
            const auto& edges = changes[Waveforms::kGateLines[g].name];
            // The level at each instant of the PWM cycle around the probe.
            auto level = [&](double ns) {
                int v = 0;
                for (auto [t, value] : edges)
                    if (double(t) <= ns)
                        v = value;
                return v;
            };
            double high = 0;
            for (double ns = p.at - period / 2; ns < p.at + period / 2; ns += 10)
                high += level(ns) * 10;
            double expected = p.match[g] >= p.counts[g] ? 0 : (p.counts[g] - p.match[g]) * countNs;
            SCOPED_TRACE(std::string(Waveforms::kGateLines[g].name) + " at " + std::to_string(p.at) + " ns, MR " +
                         std::to_string(p.match[g]));
            EXPECT_NEAR(high, expected, 40);
            pwmCycles += expected > 0 && expected < period;
        }
    }
    EXPECT_GT(pwmCycles, 0) << "some gate switched within its cycle";
}

// PIO0_8 switched to GPIO: the H2 line is the pin's output latch from then on.
TEST(Waveforms, AGatePinLeftAsGpioShowsItsGpioLevel)
{
    constexpr uint32_t kIoconPio0_8 = 0x40044060, kGpio0Dir = 0x50008000, kGpio0Pin8 = 0x50000000 + (0x100 << 2);
    sim::Board board(ROTORFW_ELF);
    loadCheckpoint(board, booted());
    std::ostringstream vcd;
    sim::Ticks from = board.now();
    Waveforms waves(board, vcd, from, from + sim::Clock::fromSeconds(0.004));
    waves.sync();
    board.runFor(0.001);
    board.write32(kIoconPio0_8, board.read32(kIoconPio0_8) & ~7u);
    board.write32(kGpio0Dir, board.read32(kGpio0Dir) | 0x100);
    auto ns = [&] { return uint64_t((board.now() - from) * 1'000'000'000 / sim::Clock::kTicksPerSecond); };
    uint64_t on = ns();
    board.write32(kGpio0Pin8, 0x100);
    board.runFor(0.001);
    uint64_t off = ns();
    board.write32(kGpio0Pin8, 0);
    board.runFor(0.001);
    waves.sync();
    board.runFor(0.002);
    waves.finish();
    std::vector<std::pair<uint64_t, int>> expected = {{0, 0}, {on, 1}, {off, 0}};
    auto h2 = parseVcd(vcd.str())["H2"];
    ASSERT_EQ(h2.size(), expected.size());
    for (size_t i = 0; i < h2.size(); ++i) {
        EXPECT_NEAR(double(h2[i].first), double(expected[i].first), 1) << "change " << i;   // the file's whole ns
        EXPECT_EQ(h2[i].second, expected[i].second) << "change " << i;
    }
}

TEST(Checkpoint, ARunFromACheckpointGoesOnAsTheStraightRun)
{
    std::string mid = scratch("mid").string() + ".ckpt";
    // The checkpoint between two ramp steps (every 100 ms from the start key),
    // the run on to a report line after it.
    RunOptions straight = fromBooted("straight", 22.2);
    straight.scenario.actions = {at(20.0, "tap centre"), at(21.2, "tap up")};
    straight.saveAt = {{21.05, mid}};
    RunResult a = run(straight);

    RunOptions resumed = fromBooted("resumed", 22.2);
    resumed.startFrom = mid;
    resumed.scenario = straight.scenario;
    RunResult b = run(resumed);

    std::string csvA = read(fs::path(straight.outDir) / "telemetry.csv");
    std::string csvB = read(fs::path(resumed.outDir) / "telemetry.csv");
    std::string header = csvB.substr(0, csvB.find('\n') + 1);
    std::string fromMid = csvB.substr(header.size());
    ASSERT_FALSE(fromMid.empty());
    // The save is made before the sample due at the same instant, so the
    // resumed run's first sample is at the checkpoint's time.
    EXPECT_EQ(fromMid.substr(0, 7), "21.0500");
    EXPECT_NE(csvA.find(fromMid), std::string::npos) << "the same rows from the checkpoint on";
    ASSERT_FALSE(b.serialLines.empty());
    EXPECT_EQ(a.serialLines.back().text, b.serialLines.back().text);

    sim::Board other(PROBE_ELF);
    try {
        loadCheckpoint(other, mid);
        FAIL() << "a checkpoint of another image was restored";
    } catch (const CheckpointError& e) {
        EXPECT_NE(std::string(e.what()).find("saved from another image"), std::string::npos) << e.what();
    }
}

// The keys' chatter as the waveforms show it: the same for the same seed, given
// on the command line or by a scenario's seed action, other for another seed.
TEST(Run, TheSeedChoosesTheKeysChatter)
{
    auto waves = [](const std::string& name, std::optional<uint64_t> seed, std::vector<Action> actions) {
        RunOptions o = fromBooted(name, 20.05);
        o.seed = seed;
        o.vcdFrom = 19.99;
        o.vcdTo = 20.02;
        o.scenario.actions = std::move(actions);
        o.scenario.actions.push_back(at(20.0, "press up bounce 5ms"));
        EXPECT_EQ(run(o).exitCode, 0);
        return read(fs::path(o.outDir) / "waves.vcd");
    };
    const std::string seven = waves("seed-7", 7, {});
    EXPECT_GT(std::count(seven.begin(), seven.end(), '#'), 6) << "the key's line chatters in the window";
    EXPECT_EQ(waves("seed-7-again", 7, {}), seven);
    EXPECT_EQ(waves("seed-7-action", std::nullopt, {at(19.9, "seed 7")}), seven);
    EXPECT_NE(waves("seed-8", 8, {}), seven);
}

// The start-up figures of a run from the cached boot against its own samples.
TEST(Summary, DerivesTheStartUpFiguresFromTheSamples)
{
    RunOptions o = fromBooted("startup", 40.0);
    o.scenario.actions = {at(20.0, "tap centre bounce 3ms")};
    RunResult r = run(o);
    const Summary& s = r.summary;
    std::string text = format(s);
    EXPECT_EQ(r.exitCode, 0) << text;
    ASSERT_TRUE(s.started) << text;
    EXPECT_EQ(s.setpoint, 3000);
    const auto& x = r.samples;
    auto first = std::find_if(x.begin(), x.end(), [](const Sample& v) { return v.enable; });
    ASSERT_NE(first, x.end());
    EXPECT_DOUBLE_EQ(s.startAt, first->time);
    auto pi = std::find_if(first, x.end(), [](const Sample& v) { return !v.ramping; });
    ASSERT_NE(pi, x.end());
    ASSERT_TRUE(s.handover);
    EXPECT_DOUBLE_EQ(*s.handover, pi->time - first->time);
    ASSERT_TRUE(s.settling) << text;
    double settledAt = s.startAt + *s.settling;
    double sum = 0;
    int n = 0;
    for (auto v = pi; v != x.end(); ++v) {
        bool in = std::fabs(v->rpm - 3000.0) <= 60;
        if (v->time >= settledAt - 1e-9)
            ASSERT_TRUE(in) << "out of the band at " << v->time;
        else if (std::next(v)->time >= settledAt - 1e-9)
            EXPECT_FALSE(in) << "the sample before the settling";
        if (v->time >= x.back().time - 2.0 - 1e-9) {
            sum += v->rpm;
            ++n;
        }
    }
    ASSERT_TRUE(s.steadyError) << "over 2 s settled before the end";
    EXPECT_NEAR(*s.steadyError, sum / n - 3000, 1e-9);
    EXPECT_TRUE(brokenLimits(s, o.limits).empty()) << text;
    // The high-water mark comes with the checkpoint: the start-up's stack counts.
    EXPECT_GT(s.stackBytes, 0u) << text;
    EXPECT_LT(s.stackBytes, 1024u) << "within the 1 KB the build leaves the stack at the least";
    std::printf("%s", text.c_str());

    // The files say the same: each figure in the JSON as the summary has it, and in the text in its digits.
    nlohmann::json j = nlohmann::json::parse(read(fs::path(o.outDir) / "summary.json"));
    std::string file = read(fs::path(o.outDir) / "summary.txt");
    for (const Figure& f : figures(s)) {
        SCOPED_TRACE(f.key);
        ASSERT_TRUE(j["figures"].contains(f.key));
        ASSERT_EQ(j["figures"][f.key]["value"].is_null(), !f.value);
        if (!f.value)
            continue;
        EXPECT_DOUBLE_EQ(j["figures"][f.key]["value"].get<double>(), *f.value);
        char value[64];
        std::snprintf(value, sizeof value, "%.*f", f.decimals, *f.value);
        EXPECT_NE(file.find(f.label + ":"), std::string::npos);
        EXPECT_NE(file.find(value), std::string::npos) << value;
    }
    EXPECT_EQ(j["exit_status"], 0);
    EXPECT_NE(file.find("exit status:        0"), std::string::npos);
}

}  // namespace

namespace {

// The fault figures of runs on the real image, the motor at 3000 rpm when
// each fault comes: the bridge off within its bound (or, for a glitch, the
// motor still running), and a tighter limit failing the same run.
TEST(Summary, FaultStopsOnTheRealImage)
{
    struct Case {
        const char* fault;
        bool hall;
        double bound;          // s
        bool runsOn;           // the motor still enabled at the end
        const char* tighter;   // a limit the run breaks
    } cases[] = {
        {"hall a high", true, 0.050, false, "peak-current=0.1A"},
        // Glitches shorter than the 200 us a pattern of 0 or 7 may last: no fault.
        {"hall pattern 7 for 0.01ms", true, 0.00001, true, "peak-current=0.1A"},
        {"hall pattern 7 for 0.05ms", true, 0.00005, true, "peak-current=0.1A"},
        {"hall pattern 7 for 0.1ms", true, 0.0001, true, "peak-current=0.1A"},
        // A rotor held while it turns: off within the 50 ms a stuck line has (it
        // drove on for 0.5 s until no sector had turned).
        {"stall", false, 0.050, false, "stall-stop=10ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        RunOptions o = fromBooted("fault-stop", 29.0);
        o.scenario.actions = {at(20.0, "tap centre"), at(27.0, c.fault)};
        RunResult r = run(o);
        const Summary& s = r.summary;
        std::string text = format(s);
        EXPECT_EQ(r.exitCode, 0) << text;
        ASSERT_EQ(s.faultStops.size(), 1u) << text;
        const FaultStop& stop = s.faultStops[0];
        EXPECT_EQ(stop.hall, c.hall);
        EXPECT_NEAR(stop.at, 27.0, 1e-9);
        EXPECT_NEAR(stop.rpm, 3000, 60);
        EXPECT_LE(stop.driven, c.bound + 1e-9) << text;
        EXPECT_EQ(r.samples.back().enable, c.runsOn) << text;
        EXPECT_LE(s.peakAmps, Limits{}.peakCurrent);
        if (!c.hall) {
            EXPECT_GT(stop.charge, 0.02) << "a held rotor draws far above the rated current";
            ASSERT_TRUE(s.faultAboveRated);
            EXPECT_NEAR(s.faultAboveRated->to, 27.0 + stop.driven, 0.002) << "until the bridge went off";
        }
        Limits tight;
        auto [name, value] = limitAssignment(c.tighter);
        ASSERT_EQ(setLimit(tight, name, value), "");
        EXPECT_EQ(exitStatus(s, tight), 1) << c.tighter;
    }
}

}  // namespace
