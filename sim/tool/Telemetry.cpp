#include "Telemetry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim::tool {

namespace {

// Offsets within the firmware's motor record (`Motor`, struct _MOTORstr).
constexpr uint32_t kSp = 12, kMv = 40, kStep = 68, kRpm = 72, kEnable = 76, kDirection = 77, kRampingUp = 78;
constexpr uint32_t kRecordRead = 80;
constexpr double kPwmPeriod = 1.0 / 20000;

uint32_t word(const uint8_t* record, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

}  // namespace

Sample sample(Board& board)
{
    uint8_t record[kRecordRead];
    board.readBytes(board.address("Motor"), record, sizeof record);
    Bridge::Drive drive = board.bridge().drive(board.now(), board.now() + Clock::fromSeconds(kPwmPeriod));
    Sample s{};
    s.time = board.seconds();
    s.trueRpm = board.motor().speedRpm();
    s.rpm = word(record, kRpm);
    s.sp = word(record, kSp);
    s.mv = word(record, kMv);
    s.duty = *std::max_element(std::begin(drive.high), std::end(drive.high));
    for (int p = 0; p < 3; ++p)
        s.current[p] = board.motor().current(p);
    s.hall = board.motor().hallPattern();
    s.step = word(record, kStep);
    s.enable = record[kEnable];
    s.cw = record[kDirection];
    s.ramping = record[kRampingUp];
    return s;
}

const char* runState(const Sample& s) { return !s.enable ? "stopped" : s.ramping ? "ramp" : "pi"; }

void writeCsvHeader(std::ostream& out)
{
    out << "time_s,true_rpm,measured_rpm,setpoint_rpm,mv,duty,current_a_A,current_b_A,current_c_A,hall,step,"
           "state,direction\n";
}

void writeCsvRow(std::ostream& out, const Sample& s)
{
    char line[256];
    std::snprintf(line, sizeof line, "%.4f,%.1f,%u,%u,%u,%.3f,%.3f,%.3f,%.3f,%d,%u,%s,%s\n", s.time, s.trueRpm,
                  s.rpm, s.sp, s.mv, s.duty, s.current[0], s.current[1], s.current[2], s.hall, s.step, runState(s),
                  s.cw ? "CW" : "CCW");
    out << line;
}

}  // namespace sim::tool
