// Timing figures of the firmware on the virtual board (a benchmark, not a
// test): how late the 10 ms task starts, the gaps between report lines and
// the I2C bus's busy time, in the demo, in steady running, at the first
// temperature line and under each I2C fault; the start-up screens' time beyond
// their pauses; settling time, steady-state error and the lowest true speed
// after the hand-over over a table of set-points in both directions (--kp N
// runs it at another proportional gain, in tenths); and the time from a Hall
// edge to the last gate write of its commutation.
//
// Usage: loop_figures [--image FILE] [--kp N] [timing|setpoints|latency]...  (all three by default)
#include "Board.h"
#include "Variables.h"
#include "bench/HallLatency.h"
#include "bench/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using sim::Board;
using sim::Joystick;

constexpr uint32_t kSysTickLoad = 0xE000E014, kSysTickVal = 0xE000E018;
constexpr double kBounce = 0.003;

std::string image = ROTORFW_ELF;

// What a run saw, each figure as the worst over a window of time.
struct Watch {
    Board& board;
    double previousDue = -1;   // simulated time at which the 10 ms task was last due
    uint32_t dueTick = 0;
    bool armed = false;
    std::vector<std::pair<double, double>> lateness;   // entry time, ms late
    std::vector<std::pair<double, double>> busy;        // from, to
    double busSince = -1;

    explicit Watch(Board& b) : board(b)
    {
        board.i2c().onToken = [this](const std::string& token) {
            if (token == "S") {
                busSince = board.seconds() - board.i2c().bitSeconds();
            } else if (busSince >= 0 && (token == "P" || token == "bus error" || token == "arbitration lost" ||
                                         token == "disabled")) {
                busy.emplace_back(busSince, board.seconds());
                busSince = -1;
            }
        };
    }

    // Each entry of the 10 ms task: how long after its due tick it started.
    void runTo(double until)
    {
        while (board.seconds() < until - 1e-9) {
            sim::Stop stop = board.runUntilAny({"Call_5ms"}, until - board.seconds());
            if (stop.reason != sim::Stop::Symbol)
                continue;
            uint32_t tick = board.get<uint32_t>("SysTick_cntr");
            if (armed) {
                double sinceTick = double(board.read32(kSysTickLoad) - board.read32(kSysTickVal)) / board.coreHz();
                double late = (int32_t(tick - dueTick)) * 1e-3 + sinceTick;
                lateness.emplace_back(board.seconds(), late * 1e3);
            }
            dueTick = board.get<uint32_t>("cnt_5ms");
            armed = true;
            board.runFor(1e-6);
        }
    }

    double worstLateness(double from, double to) const
    {
        double worst = 0;
        for (auto [t, ms] : lateness)
            if (t >= from && t < to)
                worst = std::max(worst, ms);
        return worst;
    }

    // The times at which report lines ended, after the banner.
    std::vector<double> lineEnds() const
    {
        std::vector<double> ends;
        const auto& bytes = board.serial().frames();   // with their ends, as sent
        for (size_t i = 1; i < bytes.size(); ++i)
            if (bytes[i].value == '\r' && bytes[i - 1].value == '\n')
                ends.push_back(double(bytes[i].end) / sim::Clock::kTicksPerSecond);
        // The banner's lines all come at once: the reports start after the header.
        return ends.size() > 8 ? std::vector<double>(ends.begin() + 8, ends.end()) : std::vector<double>{};
    }

    double worstGap(double from, double to) const
    {
        std::vector<double> ends = lineEnds();
        double worst = 0;
        for (size_t i = 1; i < ends.size(); ++i)
            if (ends[i] >= from && ends[i - 1] < to)
                worst = std::max(worst, ends[i] - ends[i - 1]);
        return worst;
    }

    // The highest share of a whole second, in [from, to), that the bus was busy.
    double worstBusyShare(double from, double to) const
    {
        double worst = 0;
        for (double s = from; s + 1 <= to + 1e-9; s += 1) {
            double sum = 0;
            for (auto [a, b] : busy)
                sum += std::max(0.0, std::min(b, s + 1) - std::max(a, s));
            worst = std::max(worst, sum);
        }
        return worst * 100;
    }
};

void tap(Board& board, Joystick::Key key)
{
    board.joystick().press(key, kBounce);
    board.runFor(0.1);
    board.joystick().release(key, kBounce);
}

void tap(Watch& w, Joystick::Key key)
{
    w.board.joystick().press(key, kBounce);
    w.runTo(w.board.seconds() + 0.1);
    w.board.joystick().release(key, kBounce);
}

void timing()
{
    // The demo's actions, then each I2C fault for 3 s and 3 s after it.
    Board board(image);
    Watch w(board);
    board.lm75().setTemperature(23.5);

    double start = 0;
    if (board.runUntil("vGUI_StartupMessage", 1).reason == sim::Stop::Symbol) {
        start = board.seconds();
        uint32_t back = board.reg(sim::Reg::LR) & ~1u;
        board.runUntilAddress({back}, 30);
    }
    double screens = board.seconds() - start;

    // The demo's keys, then a start again for the faults to meet a running motor.
    const std::pair<double, Joystick::Key> keys[] = {
        {20.0, Joystick::Centre}, {38.0, Joystick::Up},    {38.5, Joystick::Up},     {44.0, Joystick::Down},
        {48.0, Joystick::Right},  {58.0, Joystick::Centre}, {61.0, Joystick::Centre},
    };
    for (auto [at, key] : keys) {
        w.runTo(at);
        tap(w, key);
    }
    w.runTo(80.0);

    struct Fault {
        const char* name;
        sim::I2cFault fault;
        bool once;   // the model arms it for one byte: armed again every 50 ms while on
    } faults[] = {{"absent", sim::I2cFault::DeviceAbsent, false},
                  {"NACK", sim::I2cFault::DataRefused, false},
                  {"bus error", sim::I2cFault::BusError, true},
                  {"lost arbitration", sim::I2cFault::ArbitrationLost, true},
                  {"silent", sim::I2cFault::NoInterrupt, false}};
    std::vector<std::pair<std::string, std::pair<double, double>>> windows = {
        {"demo scenario (0-61 s)", {0, 61}},
        {"first temperature line (20-21.5 s)", {20, 21.5}},
        {"steady running (28-38 s)", {28, 38}},
    };
    double t = 80.0;
    for (const Fault& f : faults) {
        double on = t;
        board.i2c().setFault(f.fault);
        if (f.once) {
            for (double s = on; s < on + 3; s += 0.05) {
                w.runTo(s + 0.05);
                board.i2c().setFault(f.fault);
            }
        } else {
            w.runTo(on + 3);
        }
        board.i2c().setFault(sim::I2cFault::None);
        w.runTo(on + 6);
        windows.push_back({std::string(f.name) + " on", {on, on + 3}});
        windows.push_back({std::string(f.name) + " after", {on + 3, on + 6}});
        t = on + 6;
    }

    std::printf("start-up screens: %.3f s, %.3f s beyond their 10.5 s of pauses\n", screens, screens - 10.5);
    std::printf("%-38s %14s %16s %14s\n", "window", "10 ms task late", "longest report gap", "bus busy");
    for (auto& [name, span] : windows)
        std::printf("%-38s %11.3f ms %14.3f s %12.2f %%\n", name.c_str(), w.worstLateness(span.first, span.second),
                    w.worstGap(span.first, span.second), w.worstBusyShare(span.first, span.second));
    std::printf("whole run to %.0f s: 10 ms task at most %.3f ms late, report gaps at most %.3f s\n", t,
                w.worstLateness(0, t), w.worstGap(0, t));
}

struct Settling {
    uint32_t sp;
    bool cw;
    double settle = -1;   // s after the start key; -1: not settled
    double error = 0;     // mean measured speed over the last 2 s, less the set-point
    double trueError = 0;
    double lowest = 1e9;  // the rotor's true speed after the hand-over, at its lowest
};

std::optional<int32_t> kp;   // the proportional gain (tenths) the table runs at; the image's own if none

void settle(const std::vector<uint8_t>& booted, Settling& s)
{
    Board board(image);
    board.restoreState(booted);
    const uint32_t rpm = sim::variable(board, "Motor.RPM").address;
    board.write32(sim::variable(board, "Motor.sp").address, s.sp);
    uint8_t dir = s.cw ? 1 : 0;
    board.writeBytes(sim::variable(board, "Motor.Direction").address, &dir, 1);
    if (kp)
        board.write32(sim::variable(board, "Motor.Kp").address, uint32_t(*kp));
    const uint32_t ramping = sim::variable(board, "Motor.RampingUp").address;
    double start = board.seconds();
    tap(board, Joystick::Centre);
    constexpr double kRun = 40;
    std::vector<std::pair<double, double>> samples;   // time after the start, measured rpm
    int lastTwo = 0;
    while (board.seconds() < start + kRun) {
        board.runFor(0.01);
        samples.emplace_back(board.seconds() - start, board.read32(rpm));
        uint8_t ramp = 1;
        board.readBytes(ramping, &ramp, 1);
        if (!ramp || s.lowest < 1e9)
            s.lowest = std::min(s.lowest, std::fabs(board.motor().speedRpm()));
        if (board.seconds() > start + kRun - 2) {
            s.trueError += std::fabs(board.motor().speedRpm()) - s.sp;
            ++lastTwo;
        }
    }
    double last = -1, sum = 0;
    int n = 0;
    for (auto [time, rpm] : samples) {
        if (std::fabs(rpm - s.sp) > 0.02 * s.sp)
            last = time;
        if (time > kRun - 2) {
            sum += rpm;
            ++n;
        }
    }
    s.settle = last < kRun - 5 ? last : -1;
    s.error = sum / n - s.sp;
    s.trueError /= lastTwo;
}

void setpoints()
{
    Board board(image);
    board.runUntil("vCOMMS_sendBanner", 30);
    board.runFor(0.5);
    const std::vector<uint8_t> booted = board.saveState();

    std::vector<Settling> table;
    for (uint32_t sp : {400u, 450u, 500u, 550u, 600u, 800u, 1000u, 1250u, 1500u, 2000u, 2100u, 2500u, 3000u, 3500u, 4000u, 4100u})
        for (bool cw : {true, false})
            table.push_back({sp, cw});
    bench::runParallel(table.size(), [&](size_t k) { settle(booted, table[k]); }, 8);
    std::printf("Kp %d (tenths)\n%-9s %-4s %22s %26s %18s %22s\n", kp ? *kp : int(sim::readInteger(board, "Motor.Kp")),
                "set-point", "dir", "settling to 2 % (s)", "steady-state error (rpm)", "true speed error",
                "lowest after hand-over");
    for (const Settling& s : table) {
        char settleText[32] = "NOT SETTLED";
        if (s.settle >= 0)
            std::snprintf(settleText, sizeof settleText, "%.2f", s.settle);
        std::printf("%-9u %-4s %22s %16.1f (%+.2f %%) %13.1f %22.0f\n", s.sp, s.cw ? "CW" : "CCW", settleText, s.error,
                    100 * s.error / s.sp, s.trueError, s.lowest);
    }
}

void latency()
{
    Board board(image);
    board.runUntil("vCOMMS_sendBanner", 30);
    board.runFor(0.5);
    tap(board, Joystick::Centre);
    board.runFor(25);

    std::vector<int64_t> latencies = bench::hallLatencies(board, 2.0);
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("no Hall edges\n");
        return;
    }
    double sum = 0;
    for (int64_t l : latencies)
        sum += l;
    std::printf("Hall edge to last gate write over %zu edges at %.0f rpm: median %lld, mean %.0f, 99th percentile "
                "%lld, worst %lld core cycles\n",
                latencies.size(), std::fabs(board.motor().speedRpm()), (long long)latencies[latencies.size() / 2],
                sum / latencies.size(), (long long)latencies[latencies.size() * 99 / 100], (long long)latencies.back());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--image") && i + 1 < argc) {
            image = argv[++i];
        } else if (!std::strcmp(argv[i], "--kp") && i + 1 < argc) {
            kp = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "timing") || !std::strcmp(argv[i], "setpoints") ||
                   !std::strcmp(argv[i], "latency")) {
            parts.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "loop_figures: unknown argument '%s'\nusage: loop_figures [--image FILE] [--kp N] "
                                 "[timing|setpoints|latency]...\n", argv[i]);
            return 2;
        }
    }
    if (parts.empty())
        parts = {"timing", "setpoints", "latency"};
    for (const std::string& p : parts) {
        if (p == "timing")
            timing();
        else if (p == "setpoints")
            setpoints();
        else
            latency();
    }
    return 0;
}
