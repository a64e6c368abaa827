#include "FaultFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace sim::tool {

namespace {

// The set-point the speed is judged against: the highest of this span before
// the sample, so that a rotor slowing to a set-point just lowered is no overspeed.
constexpr double kSetPointMemory = 1.0;   // s
// The firmware runs set-points below this at it (MOTOR_SP_LOWEST).
constexpr uint32_t kLowestSetPoint = 400;   // rpm

double speedAt(const std::vector<Sample>& samples, double t)
{
    auto after = std::upper_bound(samples.begin(), samples.end(), t,
                                  [](double x, const Sample& s) { return x < s.time; });
    return after == samples.begin() ? 0 : std::fabs(std::prev(after)->trueRpm);
}

// The speed at the onset of the first motor fault on at `t`, if one is: a
// rotor already above its set-point then is not the fault's doing.
std::optional<double> onsetSpeed(const std::vector<Sample>& samples, double t, const std::vector<FaultWindow>& windows)
{
    for (const FaultWindow& w : windows)
        if (w.kind != FaultWindow::Other && t >= w.from && t < w.to)
            return speedAt(samples, w.from);
    return std::nullopt;
}

// The open-loop ramp's overrun, until the speed first comes back to the
// set-point after the hand-over, is the ramp's own (the overrun limit judges
// it): the set-point is no bound on it, fault or no fault. So is the speed a
// rotor coasts on after a stop in the ramp (the bridge off, it only slows).
void speedFigures(const std::vector<Sample>& samples, const std::vector<FaultWindow>& windows, Summary& s)
{
    bool ramp = false;
    for (auto x = samples.begin(); x != samples.end(); ++x) {
        ramp = x->enable ? x->ramping || (ramp && x->rpm > x->sp) : ramp && std::fabs(x->trueRpm) > x->sp;
        std::optional<double> onset = onsetSpeed(samples, x->time, windows);
        if (!onset || ramp)
            continue;
        double rpm = std::fabs(x->trueRpm);
        s.faultTopRpm = std::max(s.faultTopRpm.value_or(0), rpm);
        uint32_t sp = x->sp;
        for (auto y = x; y != samples.begin() && std::prev(y)->time > x->time - kSetPointMemory;)
            sp = std::max(sp, (--y)->sp);
        if (sp == 0)
            continue;
        double reference = std::max({double(sp), double(kLowestSetPoint), *onset});
        double over = 100 * (rpm - reference) / reference;
        if (!s.faultOverspeed || over > *s.faultOverspeed) {
            s.faultOverspeed = over;
            s.faultOverspeedAt = x->time;
        }
    }
}

// A line held until it is let go (one hold a line: `fault hall-a on` sticks
// it, `fault hall-a off` lets it go as `hall a free` does); a forced pattern
// and a pulse train for their time. A pattern of 0 or 7 is a Hall fault; a valid one held stops the Hall
// edges as a held rotor does; pulses are glitches, judged for the speed only.
template <typename Begin, typename Close>
void hallWindow(const Action& a, Begin begin, Close close, std::vector<FaultWindow>& windows, double end)
{
    const std::string line = std::string("hall-") + char('a' + a.hallLine);
    switch (a.hall) {
    case Action::HallHigh:
    case Action::HallLow: begin(line, FaultWindow::Hall, a.time); break;
    case Action::HallFree: close(line, a.time); break;
    case Action::HallPattern: {
        bool invalid = a.hallLine == 0 || a.hallLine == 7;
        windows.push_back({"hall pattern " + std::to_string(a.hallLine), invalid ? FaultWindow::Hall : FaultWindow::Stall,
                           a.time, std::min(end, a.time + a.window)});
        break;
    }
    case Action::HallPulses:
        windows.push_back({line + " pulses", FaultWindow::Glitch, a.time, std::min(end, a.time + a.window)});
        break;
    }
}

}  // namespace

std::vector<FaultWindow> faultWindows(const std::vector<Action>& actions, double end)
{
    std::vector<FaultWindow> windows;
    std::map<std::string, size_t> open;
    auto begin = [&](const std::string& name, FaultWindow::Kind kind, double at) {
        if (!open.count(name)) {
            open[name] = windows.size();
            windows.push_back({name, kind, at, end});
        }
    };
    auto close = [&](const std::string& name, double at) {
        if (auto o = open.find(name); o != open.end()) {
            windows[o->second].to = at;
            open.erase(o);
        }
    };
    for (const Action& a : actions) {
        if (a.kind == Action::Stall)
            begin("stall", FaultWindow::Stall, a.time);
        else if (a.kind == Action::Free)
            close("stall", a.time);
        else if (a.kind == Action::Fault && a.on)
            begin(a.name, a.name.rfind("hall-", 0) == 0 ? FaultWindow::Hall : FaultWindow::Other, a.time);
        else if (a.kind == Action::Fault)
            close(a.name, a.time);
        else if (a.kind == Action::Hall)
            hallWindow(a, begin, close, windows, end);
    }
    for (FaultWindow& w : windows)
        w.to = std::max(w.to, w.from);
    return windows;
}

bool judgesFaultAt(const std::vector<FaultWindow>& windows, double t)
{
    return std::any_of(windows.begin(), windows.end(), [t](const FaultWindow& w) {
        return w.kind != FaultWindow::Other && t >= w.from - 2 * kSetPointMemory && t <= w.to;
    });
}

void faultFigures(const std::vector<Sample>& samples, const std::vector<FaultWindow>& windows,
                  const std::vector<Span>& drives, int polePairs, Summary& s)
{
    s.faultSeen = std::any_of(windows.begin(), windows.end(), [](const FaultWindow& w) { return w.kind != FaultWindow::Other; });
    speedFigures(samples, windows, s);
    for (const FaultWindow& w : windows) {
        if (w.kind == FaultWindow::Other || w.kind == FaultWindow::Glitch)
            continue;
        for (const Span& a : s.aboveRated) {
            Span part{std::max(a.from, w.from), std::min(a.to, w.to)};
            if (part.length() > 0 && (!s.faultAboveRated || part.length() > s.faultAboveRated->length()))
                s.faultAboveRated = part;
        }
        for (const Span& d : drives) {
            if (d.to <= w.from || d.from >= w.to)
                continue;
            double from = std::max(w.from, d.from), to = std::min(w.to, d.to);
            FaultStop stop;
            stop.fault = w.name;
            stop.hall = w.kind == FaultWindow::Hall;
            stop.at = from;
            stop.rpm = speedAt(samples, from);
            stop.revolution = stop.rpm > 0 ? 60 / (stop.rpm * polePairs) : std::numeric_limits<double>::infinity();
            stop.driven = std::max(0.0, to - from);
            stop.stopped = d.to < w.to;
            for (const Span& a : s.aboveRated)
                if (a.from >= from && a.from < to)
                    stop.charge += a.charge;
            s.faultStops.push_back(stop);
        }
    }
    std::stable_sort(s.faultStops.begin(), s.faultStops.end(),
                     [](const FaultStop& x, const FaultStop& y) { return x.at < y.at; });
}

}  // namespace sim::tool
