#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace sim::tool {

namespace {

constexpr double kBand = 0.02;          // the settling band, of the set-point
constexpr double kSteadySpan = 2.0;     // s at the end of the span for the steady-state error

std::string printf(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

void motorFigures(const std::vector<Sample>& samples, Summary& s)
{
    auto first = samples.begin();
    for (bool wasOn = true; first != samples.end(); wasOn = first->enable, ++first)
        if (first->enable && first->ramping && !wasOn)
            break;
    if (first == samples.end())
        return;
    // The span runs until the set-point, the direction or the run state changes.
    auto end = std::find_if(first, samples.end(),
                            [&](const Sample& x) { return x.sp != first->sp || x.cw != first->cw || !x.enable; });
    s.started = true;
    s.startAt = first->time;
    s.setpoint = first->sp;
    auto handover = std::find_if(first, end, [](const Sample& x) { return !x.ramping; });
    if (handover == end)
        return;
    s.handover = handover->time - s.startAt;
    double peak = 0;
    for (auto x = handover; x != end; ++x)
        peak = std::max(peak, double(x->rpm));
    s.overshoot = 100 * (peak - s.setpoint) / s.setpoint;
    auto lastOut = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(handover),
                                [&](const Sample& x) { return std::fabs(x.rpm - s.setpoint) > kBand * s.setpoint; });
    if (lastOut.base() != end)
        s.settling = lastOut.base()->time - s.startAt;
    double sum = 0;
    int n = 0;
    for (auto x = handover; x != end; ++x)
        if (x->time >= std::prev(end)->time - kSteadySpan) {
            sum += x->rpm;
            ++n;
        }
    s.steadyError = sum / n - s.setpoint;
}

std::vector<std::string> brokenLimits(const Summary& s, const Limits& l)
{
    std::vector<std::string> broken;
    if (s.started) {
        if (s.handover < 0 || s.handover > l.handover)
            broken.push_back(printf("hand-over later than %.1f s", l.handover));
        if (s.overshoot > l.overshoot)
            broken.push_back(printf("overshoot above %.1f %%", l.overshoot));
        if (s.settling < 0 || s.settling > l.settling)
            broken.push_back(printf("settling later than %.1f s", l.settling));
        if (std::fabs(s.steadyError) > l.steadyError / 100 * s.setpoint)
            broken.push_back(printf("steady-state error beyond %.1f %%", l.steadyError));
    }
    if (s.shootThroughs)
        broken.push_back("shoot-through");
    if (!s.faults.empty())
        broken.push_back("firmware fault");
    return broken;
}

std::string format(const Summary& s, const Limits& l)
{
    std::string t;
    t += printf("run:                %.3f s simulated in %.2f s (%.1f x real time)\n", s.simulated, s.wall,
                s.wall > 0 ? s.simulated / s.wall : 0.0);
    t += printf("core clock:         %.3f MHz\n", s.coreHz / 1e6);
    if (s.mainAt >= 0)
        t += printf("main reached:       %.6f s after reset\n", s.mainAt);
    if (!s.started) {
        t += "motor start:        none in this run\n";
    } else {
        t += printf("motor start:        at %.3f s, set-point %.0f rpm\n", s.startAt, s.setpoint);
        t += s.handover < 0 ? std::string("hand-over:          none before the set-point changed or the run ended\n")
                            : printf("hand-over:          %.2f s after the start (open-loop ramp ends, PI takes over)\n",
                                     s.handover);
        if (s.handover >= 0) {
            t += printf("overshoot:          %.1f %% (highest measured speed after the hand-over, over the set-point)\n",
                        s.overshoot);
            t += s.settling < 0 ? std::string("settling time:      not settled within 2 %\n")
                                : printf("settling time:      %.2f s after the start (measured speed within 2 %% of the "
                                         "set-point from then on)\n", s.settling);
            t += printf("steady-state error: %+.1f rpm (%+.2f %%; mean measured speed over the last 2 s before the "
                        "set-point, direction or run state changed, less the set-point)\n",
                        s.steadyError, 100 * s.steadyError / s.setpoint);
        }
    }
    t += printf("shoot-throughs:     %zu (spans with both switches of a phase on)\n", s.shootThroughs);
    t += printf("faults:             %zu (core faults, default handlers, lockups)\n", s.faults.size());
    for (const std::string& f : s.faults)
        t += "  " + f + "\n";
    t += printf("time in interrupts: %.2f %% (simulated time with a handler active, entry included)\n",
                100 * s.interruptShare);
    t += s.longestStall < 0 ? std::string("main-loop stall:    n/a (the main loop did not run)\n")
                            : printf("main-loop stall:    %.0f ms (the longest the 10 ms task was seen overdue, "
                                     "at each telemetry sample: the main loop was busy elsewhere)\n",
                                     1000 * s.longestStall);
    t += printf("stack high-water:   %u bytes (the initial stack pointer less the lowest it reached since reset, "
                "exception frames included)\n", s.stackBytes);
    t += printf("board reports:      %zu\n", s.reports.size());
    for (const std::string& r : s.reports)
        t += "  " + r + "\n";
    std::vector<std::string> broken = brokenLimits(s, l);
    t += printf("limits:             hand-over <= %.1f s, overshoot <= %.1f %%, settling <= %.1f s, "
                "|error| <= %.1f %%, no shoot-through, no fault: ", l.handover, l.overshoot, l.settling,
                l.steadyError);
    if (broken.empty())
        t += "all kept\n";
    for (size_t i = 0; i < broken.size(); ++i)
        t += (i ? ", " : "BROKEN: ") + broken[i] + (i + 1 == broken.size() ? "\n" : "");
    return t;
}

}  // namespace sim::tool
