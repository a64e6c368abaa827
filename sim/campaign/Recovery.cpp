#include "Recovery.h"

#include <cmath>

namespace sim::campaign {

namespace {

constexpr int64_t kStopAfterMs = 50;     // after the load, the rotor and the sensor are set
constexpr int64_t kTapHoldMs = 40;
constexpr int64_t kTapEveryMs = 80;      // taps of one key well past the debounce time apart
constexpr int64_t kCoastMs = 200;        // the rotor let go after the hold, before the start
// The held rotor's stop, from a start just before: the ramp's duty passes half
// (where the rotor is pushed at all) within 1.8 s, the stop comes 0.5 s later.
constexpr int64_t kHoldMs = 3500;
constexpr int64_t kReportCheckMs = 2000; // from the start: a report line within the next 1.1 s
constexpr double kSpeedBand = 0.02;

std::string tap(const char* key) { return std::string("tap ") + key + " hold " + std::to_string(kTapHoldMs) + "ms"; }

}  // namespace

std::string temperatureText(int halfDegrees)
{
    constexpr int kMaxTenths = 999;
    int tenths = halfDegrees * 5;
    char sign = ' ';
    if (tenths < 0) {
        sign = '-';
        tenths = -tenths;
    } else if (tenths > kMaxTenths) {
        sign = '>';
        tenths = kMaxTenths;
    }
    return std::string("Temp:") + sign + char('0' + tenths / 100 % 10) + char('0' + tenths / 10 % 10) + '.' +
           char('0' + tenths % 10) + " C";
}

std::vector<Line> recovery(const RunPlan& plan)
{
    KeyModel model;
    model.apply(plan.events);
    int64_t t = plan.recoveryMs;
    std::vector<Line> out = {{t, "load 0"}, {t, "free"}, {t, "temperature " + degrees(plan.recoveryHalfDegrees)}};
    t += kStopAfterMs;
    for (; model.setPoint < kRecoveryLowestSetPoint; t += kTapEveryMs) {
        out.push_back({t, tap("up")});
        model.tap(tool::Key::Up);
    }
    // A fault stop clears the run state behind the keys' back, so the keys
    // cannot tell whether the motor runs: a held rotor stops it if it does.
    out.push_back({t, "stall"});
    t += kHoldMs;
    out.push_back({t, "free"});
    const int64_t start = t + kCoastMs;
    out.push_back({start, tap("centre")});
    const int sp = model.setPoint;
    out.push_back({start + kReportCheckMs,
                   std::string("expect serial \"Enabled\\t") + (model.ccw ? "CCW" : "CW") + "\" within 1.1s"});
    const int64_t check = start + kSettleMs;
    out.push_back({check, "expect Motor.sp " + std::to_string(sp) + ".." + std::to_string(sp)});
    out.push_back({check, "expect display \"" + temperatureText(plan.recoveryHalfDegrees) + "\""});
    int low = int(std::ceil(sp * (1 - kSpeedBand))), high = int(std::floor(sp * (1 + kSpeedBand)));
    out.push_back({check, "expect Motor.RPM " + std::to_string(low) + ".." + std::to_string(high) + " for " +
                              std::to_string(kSpeedCheckMs) + "ms"});
    out.push_back({check + kSpeedCheckMs, "end"});
    return out;
}

}  // namespace sim::campaign
