/*
 * Turns a plan into scenario text and follows what its key taps do to the firmware's state. render
 * writes the limits, the chatter's seed and the events' lines sorted by time, then asks recovery()
 * for the rest, which replays the taps through KeyModel. The recovery therefore always fits the
 * events left in the plan.
 */
#include "Plan.h"

#include "Recovery.h"
#include "tool/BootCache.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace sim::campaign {

using tool::Key;

// The set-point stops at its ends, so order matters: at 4100, up then down gives 4050, but down
// then up gives 4100.
void KeyModel::tap(Key key)
{
    switch (key) {
    case Key::Centre:
    case Key::Left: enabled = !enabled; break;
    case Key::Up: setPoint = std::min(setPoint + kStep, kMax); break;
    case Key::Down: setPoint = std::max(setPoint - kStep, 0); break;
    case Key::Right: ccw = !ccw; break;
    }
}

void KeyModel::apply(const std::vector<Event>& events)
{
    // Taps never overlap (the generator spaces them), so their order is the atoms'.
    std::vector<std::pair<int64_t, Key>> taps;
    for (const Event& e : events)
        for (const Atom& a : e.atoms)
            if (a.key)
                taps.push_back({a.lines.front().ms, *a.key});
    std::stable_sort(taps.begin(), taps.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& t : taps)
        tap(t.second);
}

std::string seconds(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, ms / 1000, ms % 1000);
    return text;
}

std::string degrees(int halfDegrees)
{
    // The sign is written apart because -1 / 2 is 0 and would lose it: -1 gives "-0.5".
    int a = std::abs(halfDegrees);
    return std::string(halfDegrees < 0 ? "-" : "") + std::to_string(a / 2) + (a % 2 ? ".5" : ".0");
}

std::string render(const RunPlan& plan, const std::vector<std::string>& limitLines)
{
    std::vector<Line> lines;
    for (const Event& e : plan.events)
        for (const Atom& a : e.atoms)
            lines.insert(lines.end(), a.lines.begin(), a.lines.end());
    // Stable, so lines at the same millisecond keep the plan's order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.ms < y.ms; });
    std::string out;
    for (const std::string& l : limitLines)
        out += l + "\n";
    out += seconds(int64_t(tool::kBootTime * 1000) + 100) + "  seed " + std::to_string(plan.chatter) + "\n";
    for (const Line& l : lines)
        out += seconds(l.ms) + "  " + l.text + "\n";
    out += "# the recovery: every fault is off\n";
    for (const Line& l : recovery(plan))
        out += seconds(l.ms) + "  " + l.text + "\n";
    return out;
}

}  // namespace sim::campaign
