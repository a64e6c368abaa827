// rotorsim's runs on the real image: a short run's outputs against each other,
// the VCD's gate edges against the match registers, a run from a checkpoint
// against a straight one, and the demo scenario against its own limits. They
// start from a checkpoint at the end of the start-up, made once and kept in the
// build folder.
#include "tool/Checkpoint.h"
#include "tool/Run.h"
#include "tool/Waveforms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace sim::tool;

constexpr double kBooted = 19.5;   // the banner is out, the main loop runs

fs::path scratch(const std::string& name)
{
    fs::path p = fs::path(TOOL_TEST_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    return p;
}

// The checkpoint at the end of the start-up, made again when the image changed.
const std::string& booted()
{
    static const std::string path = [] {
        std::string file = std::string(TOOL_TEST_DIR) + "/booted.ckpt";
        try {
            sim::Board board(ROTORFW_ELF);
            loadCheckpoint(board, file);
            return file;
        } catch (const CheckpointError&) {
        }
        RunOptions o;
        o.image = ROTORFW_ELF;
        o.outDir = scratch("boot").string();
        o.until = kBooted;
        std::string temporary = file + "." + std::to_string(getpid());
        o.saveAt = {{kBooted, temporary}};
        run(o);
        fs::rename(temporary, file);
        return file;
    }();
    return path;
}

RunOptions fromBooted(const std::string& name, double until)
{
    RunOptions o;
    o.image = ROTORFW_ELF;
    o.outDir = scratch(name).string();
    o.startFrom = booted();
    o.until = until;
    return o;
}

Action at(double time, const std::string& text) { return parseAction(std::to_string(time) + " " + text, "test"); }

std::string read(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Run, ShortRunOutputsAreCompleteAndAgree)
{
    RunOptions o = fromBooted("short", 24.0);
    o.scenario.actions = {at(20.0, "tap centre bounce 3ms"), at(22.5, "snapshot spinning")};
    RunResult r = run(o);
    EXPECT_EQ(r.exitCode, 0);

    fs::path dir = o.outDir;
    for (const char* file : {"serial.txt", "telemetry.csv", "waves.vcd", "summary.txt", "display-01-spinning.png",
                             "display-02-end.png"})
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
        EXPECT_NEAR(mv, s->mv, 60);
    }
    EXPECT_NE(read(dir / "serial.txt").find(serial), std::string::npos) << "serial.txt holds the lines";

    // The VCD window (from the first action, 0.5 s) as sigrok-cli reads it: the UART line decodes to the report sent in
    // it (the report starting at 20.479 s, a line takes under 3 ms).
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed";
    auto inWindow = std::find_if(r.serialLines.begin(), r.serialLines.end(),
                                 [](const SerialLine& l) { return l.time >= 20.0 && l.time < 20.49; });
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

TEST(Checkpoint, ARunFromACheckpointGoesOnAsTheStraightRun)
{
    std::string mid = scratch("mid").string() + ".ckpt";
    RunOptions straight = fromBooted("straight", 21.5);
    straight.scenario.actions = {at(20.0, "tap centre"), at(21.2, "tap up")};
    straight.saveAt = {{21.0, mid}};
    RunResult a = run(straight);

    RunOptions resumed = fromBooted("resumed", 21.5);
    resumed.startFrom = mid;
    resumed.scenario = straight.scenario;
    RunResult b = run(resumed);

    std::string csvA = read(fs::path(straight.outDir) / "telemetry.csv");
    std::string csvB = read(fs::path(resumed.outDir) / "telemetry.csv");
    std::string header = csvB.substr(0, csvB.find('\n') + 1);
    std::string fromMid = csvB.substr(header.size());
    ASSERT_FALSE(fromMid.empty());
    EXPECT_EQ(fromMid.substr(0, 7), "21.0000");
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

TEST(Demo, KeepsItsSummaryLimits)
{
    RunOptions o = fromBooted("demo", 0);
    o.until.reset();
    std::ifstream in(DEMO_SCENARIO);
    o.scenario = parseScenario(in, DEMO_SCENARIO);
    RunResult r = run(o);
    std::string summary = format(r.summary);
    EXPECT_EQ(r.exitCode, 0) << summary;
    EXPECT_TRUE(r.summary.started) << summary;
    EXPECT_EQ(brokenLimits(r.summary), std::vector<std::string>{}) << summary;
    std::printf("%s", summary.c_str());
}

}  // namespace
