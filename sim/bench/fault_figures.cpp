// The firmware against sensor, rotor and start faults on the virtual board (a
// benchmark, not a test), each run from one booted board:
//   stuck     each Hall line held high and low at 600, 3000 and 4100 rpm: the
//             highest true speed and the time from the fault to the bridge off;
//   held      the rotor held at 600, 3000 and 4100 rpm and during the ramp:
//             the time to the bridge off and the peak phase current;
//   glitch    1 us pulses at 50, 100 and 200 kHz for 100 ms on each line at
//             3000 rpm: the highest speed reading, the lowest true speed, the
//             time back to within 2 %, and whether the motor still runs;
// (The set-point table from the lowest held set-point, for either gain, is
// loop_figures setpoints.)
//
// Usage: fault_figures [--image FILE] [stuck|held|glitch]...  (all by default)
#include "Board.h"
#include "Variables.h"
#include "bench/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using sim::Board;
using sim::HallLines;
using sim::Joystick;

constexpr double kBounce = 0.003;
constexpr double kSettled = 12;   // s after the start key: the loop holds the set-point by then
std::string image = ROTORFW_ELF;

uint32_t field(Board& board, const std::string& name) { return uint32_t(sim::readInteger(board, "Motor." + name)); }

void setField(Board& board, const std::string& name, uint32_t value)
{
    sim::Variable v = sim::variable(board, "Motor." + name);
    sim::writeValue(board, v, sim::encodeValue(board.image().debug(), v, std::to_string(value)));
}

void tap(Board& board, Joystick::Key key)
{
    board.joystick().press(key, kBounce);
    board.runFor(0.1);
    board.joystick().release(key, kBounce);
}

const std::vector<uint8_t>& booted()
{
    static const std::vector<uint8_t> state = [] {
        Board board(image);
        board.runUntil("vCOMMS_sendBanner", 30);
        board.runFor(0.5);
        return board.saveState();
    }();
    return state;
}

// A booted board with the set-point and direction set, started by the centre key.
void start(Board& board, uint32_t sp, bool cw)
{
    board.restoreState(booted());
    setField(board, "sp", sp);
    setField(board, "Direction", cw ? 1 : 0);
    tap(board, Joystick::Centre);
}

double peakCurrent(Board& board)
{
    double peak = 0;
    for (int p = 0; p < 3; ++p)
        peak = std::max(peak, std::fabs(board.motor().current(p)));
    return peak;
}

// Runs until Enable clears or `limit` s pass, sampling every 0.1 ms: the time it took, or -1.
double untilStopped(Board& board, double limit, const std::function<void()>& sample)
{
    const double from = board.seconds();
    while (board.seconds() < from + limit) {
        board.runFor(1e-4);
        sample();
        if (field(board, "Enable") == 0)
            return board.seconds() - from;
    }
    return -1;
}

void parallel(std::vector<std::function<void()>>& jobs)
{
    bench::runParallel(jobs.size(), [&jobs](size_t k) { jobs[k](); }, 6);
}

std::string ms(double seconds)
{
    char text[32] = "NOT OFF";
    if (seconds >= 0)
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    return text;
}

void stuck()
{
    struct Row {
        int line;
        bool high;
        uint32_t sp;
        double off = -1, fastest = 0;
        uint32_t fault = 0;
    };
    std::vector<Row> rows;
    for (int line = 0; line < 3; ++line)
        for (bool high : {true, false})
            for (uint32_t sp : {600u, 3000u, 4100u})
                rows.push_back({line, high, sp});
    std::vector<std::function<void()>> jobs;
    for (Row& r : rows)
        jobs.push_back([&r] {
            Board board(image);
            start(board, r.sp, true);
            board.runFor(kSettled);
            board.hall().hold(r.line, r.high ? HallLines::High : HallLines::Low);
            r.off = untilStopped(board, 1.0, [&] { r.fastest = std::max(r.fastest, std::fabs(board.motor().speedRpm())); });
            r.fault = uint32_t(sim::readInteger(board, "motor_fault"));
        });
    parallel(jobs);
    std::printf("Hall line stuck at 12 s after the start (CW):\n%-5s %-5s %-9s %-14s %-18s %s\n", "line", "level",
                "set-point", "to bridge off", "highest true rpm", "motor_fault");
    for (const Row& r : rows)
        std::printf("%-5c %-5s %-9u %-14s %-18.0f %u\n", 'A' + r.line, r.high ? "high" : "low", r.sp, ms(r.off).c_str(),
                    r.fastest, r.fault);
}

void held()
{
    struct Row {
        uint32_t sp;   // 0: held before the start, in the ramp at 3000 rpm
        double off = -1, peak = 0;
        uint32_t fault = 0;
    };
    std::vector<Row> rows = {{600}, {3000}, {4100}, {0}};
    std::vector<std::function<void()>> jobs;
    for (Row& r : rows)
        jobs.push_back([&r] {
            Board board(image);
            if (r.sp == 0) {
                board.restoreState(booted());
                board.motor().setLoadTorque(1.0);
                start(board, 3000, true);
                board.motor().setLoadTorque(1.0);
            } else {
                start(board, r.sp, true);
                board.runFor(kSettled);
                board.motor().setLoadTorque(1.0);
            }
            r.off = untilStopped(board, 4.0, [&] { r.peak = std::max(r.peak, peakCurrent(board)); });
            r.fault = uint32_t(sim::readInteger(board, "motor_fault"));
        });
    parallel(jobs);
    std::printf("\nRotor held (1 N m):\n%-24s %-14s %-18s %s\n", "when", "to bridge off", "peak current (A)",
                "motor_fault");
    for (const Row& r : rows)
        std::printf("%-24s %-14s %-18.2f %u\n",
                    r.sp ? ("at " + std::to_string(r.sp) + " rpm").c_str() : "in the ramp (from the key)", ms(r.off).c_str(),
                    r.peak, r.fault);
}

void glitch()
{
    struct Row {
        int line;
        double rate;
        uint32_t highest = 0;
        double slowest = 1e9, back = -1;
        bool running = false;
        uint32_t fault = 0;
    };
    std::vector<Row> rows;
    for (int line = 0; line < 3; ++line)
        for (double rate : {50e3, 100e3, 200e3})
            rows.push_back({line, rate});
    std::vector<std::function<void()>> jobs;
    for (Row& r : rows)
        jobs.push_back([&r] {
            Board board(image);
            start(board, 3000, true);
            board.runFor(kSettled);
            const uint32_t rpm = sim::variable(board, "Motor.RPM").address;
            const double from = board.seconds();
            board.hall().pulse(r.line, r.rate, 1e-6, 0.1);
            double within = -1;
            while (board.seconds() < from + 5) {
                board.runFor(5e-5);
                const uint32_t reading = board.read32(rpm);
                r.highest = std::max(r.highest, reading);
                r.slowest = std::min(r.slowest, std::fabs(board.motor().speedRpm()));
                const bool near = std::fabs(double(reading) - 3000) <= 60;
                if (!near || board.seconds() < from + 0.1)
                    within = -1;
                else if (within < 0)
                    within = board.seconds() - from;
            }
            r.back = within;
            r.running = field(board, "Enable") != 0;
            r.fault = uint32_t(sim::readInteger(board, "motor_fault"));
        });
    parallel(jobs);
    std::printf("\n1 us pulses for 100 ms at 3000 rpm:\n%-5s %-8s %-20s %-18s %-26s %s\n", "line", "rate",
                "highest reading", "lowest true rpm", "back within 2 % (s after)", "running after (motor_fault)");
    for (const Row& r : rows)
        std::printf("%-5c %-8s %-20u %-18.0f %-26s %s\n", 'A' + r.line, (std::to_string(int(r.rate / 1e3)) + " kHz").c_str(),
                    r.highest, r.slowest, r.back < 0 ? "not in 5 s" : std::to_string(r.back).substr(0, 5).c_str(),
                    r.running ? "yes" : ("NO (" + std::to_string(r.fault) + ")").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: fault_figures [--image FILE] [stuck|held|glitch]...\n";
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--image" && i + 1 < argc) {
            image = argv[++i];
        } else if (a == "stuck" || a == "held" || a == "glitch") {
            parts.push_back(a);
        } else {
            std::fprintf(stderr, "fault_figures: unknown argument '%s'\n%s", argv[i], usage);
            return 2;
        }
    }
    if (parts.empty())
        parts = {"stuck", "held", "glitch"};
    for (const std::string& p : parts) {
        if (p == "stuck")
            stuck();
        else if (p == "held")
            held();
        else
            glitch();
        std::fflush(stdout);
    }
    return 0;
}
