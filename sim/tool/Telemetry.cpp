#include "Telemetry.h"

#include "Variables.h"

#include <algorithm>
#include <cstdio>

namespace sim::tool {

namespace {

constexpr const char* kRecord = "Motor";

// The high-side duty the firmware set, from the timers' registers: a PWM
// output goes high at its match value and stays high to the cycle's end, so a
// whole cycle is high for (cycle - match) of its counts. The level an output
// happens to be latched at (after a commutation, until the next cycle) is not
// what the firmware set, so it does not count.
double highSideDuty(Board& board)
{
    double most = 0;
    for (const Board::BridgeGates& g : Board::kBridgeGates) {
        const Timer& t = board.timer(g.timer);
        if (!t.drivesPwm(g.high))
            continue;
        uint64_t counts = t.cycleTicks() / std::max<Ticks>(1, t.ticksPerCount()), match = t.match(g.high);
        most = std::max(most, match >= counts ? 0.0 : double(counts - match) / double(counts));
    }
    return most;
}

}  // namespace

Telemetry::Telemetry(const Board& board)
    : record_(variable(board, kRecord).address),
      recordSize_(board.image().debug().type(variable(board, kRecord).type).size),
      sp_(field(board, "sp")),
      mv_(field(board, "mv")),
      step_(field(board, "CMT_step")),
      rpm_(field(board, "RPM")),
      enable_(field(board, "Enable")),
      direction_(field(board, "Direction")),
      ramping_(field(board, "RampingUp"))
{
}

Telemetry::Field Telemetry::field(const Board& board, const char* name) const
{
    Variable v = variable(board, std::string(kRecord) + "." + name);
    uint32_t size = board.image().debug().type(v.type).size;
    if (!board.image().debug().type(v.type).scalar() || size > 4)
        throw LoadError(board.image().path() + ": " + v.path + " is a " + board.image().debug().describe(v.type) +
                        ", not a number of up to 4 bytes");
    return {v.address - record_, size};
}

Sample Telemetry::sample(Board& board, double load) const
{
    std::vector<uint8_t> record(recordSize_);
    board.readBytes(record_, record.data(), record.size());
    auto get = [&record](Field f) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < f.size; ++i)
            v |= uint32_t(record[f.offset + i]) << (8 * i);
        return v;
    };
    Sample s{};
    s.time = board.seconds();
    s.trueRpm = board.motor().speedRpm();
    s.rpm = get(rpm_);
    s.sp = get(sp_);
    s.mv = get(mv_);
    s.duty = highSideDuty(board);
    for (int p = 0; p < 3; ++p)
        s.current[p] = board.motor().current(p);
    s.hall = board.motor().hallPattern();
    s.step = get(step_);
    s.enable = get(enable_);
    s.cw = get(direction_);
    s.ramping = get(ramping_);
    s.load = load;
    return s;
}

const char* runState(const Sample& s) { return !s.enable ? "stopped" : s.ramping ? "ramp" : "pi"; }

void writeCsvHeader(std::ostream& out)
{
    out << "time_s,true_rpm,measured_rpm,setpoint_rpm,mv,duty,current_a_A,current_b_A,current_c_A,hall,step,"
           "state,direction,load_mNm\n";
}

void writeCsvRow(std::ostream& out, const Sample& s)
{
    char line[256];
    std::snprintf(line, sizeof line, "%.4f,%.1f,%u,%u,%u,%.3f,%.3f,%.3f,%.3f,%d,%u,%s,%s,%.3f\n", s.time, s.trueRpm,
                  s.rpm, s.sp, s.mv, s.duty, s.current[0], s.current[1], s.current[2], s.hall, s.step, runState(s),
                  s.cw ? "CW" : "CCW", 1000 * s.load);
    out << line;
}

}  // namespace sim::tool
