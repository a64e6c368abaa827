/*
 * Turns a run's options into a sorted list of steps with an end and a waveform window, all in
 * clock ticks, and decides whether the start-up can be skipped. planRun gathers and sorts the
 * steps before it asks runEnd for the end, which reads the last step. Both functions offered here
 * expect the scenario's actions in time order.
 */
#include "RunPlan.h"

#include "BootCache.h"

#include <algorithm>

namespace sim::tool {

namespace {

// The end: --until, else the end action, else open, else a while after the last step.
Ticks runEnd(const RunOptions& o, Ticks start, const std::vector<Step>& steps)
{
    // A checkpoint step carries a blank action whose kind means nothing, so it is passed over.
    auto endAction = std::find_if(steps.begin(), steps.end(),
                                  [](const Step& s) { return s.checkpoint.empty() && s.action.kind == Action::End; });
    Ticks end = 0;
    if (o.until)
        end = Clock::fromSeconds(*o.until);
    else if (endAction != steps.end())
        end = endAction->at;
    else if (o.openEnded)
        end = Clock::fromSeconds(kOpenEnd);
    else if (!steps.empty())
        end = steps.back().at + Clock::fromSeconds(kRunOnAfterLastAction);
    else
        end = std::max(start, Clock::fromSeconds(kDefaultRunTime));
    // An end equal to the start is refused too: a run from a checkpoint at 19.5 s cannot have
    // --until 19.5.
    if (end <= start)
        throw InputError("the run ends at " + Clock::format(end) + ", not after its start at " + Clock::format(start));
    return end;
}

}  // namespace

RunPlan planRun(const RunOptions& o, Ticks start, const std::vector<Expectation>& expectations, size_t firstValue)
{
    RunPlan p;
    int expectationIndex = 0;
    size_t setIndex = firstValue;   // the values resolved in the scenario's order
    for (const Action& a : o.scenario.actions) {
        Ticks at = Clock::fromSeconds(a.time);
        if (a.kind == Action::Expect) {
            // Counted before the start is looked at, so that a skipped expectation still uses up
            // its index and later ones match the `expectations` table. One with a window gives two
            // steps with the same index.
            int e = expectationIndex++;
            if (at >= start) {
                p.steps.push_back({at, a, "", e});
                if (a.window > 0)
                    p.steps.push_back({expectations[size_t(e)].to(), a, "", e});
            } else {
                ++p.skipped;
            }
            continue;
        }
        // Skipped set actions are numbered as well. With `firstValue` 2, a start at 10 s and sets
        // at 1 s and 20 s, the second gets value 3.
        size_t value = a.kind == Action::Set ? setIndex++ : 0;
        if (at < start) {
            ++p.skipped;
            continue;
        }
        p.steps.push_back({at, a, "", -1, value});
        if (a.kind == Action::Tap) {
            // The release is a copy of the tap, with its time in the step's `at`: a tap at 20 s
            // held 0.1 s is released at 20.1 s. The copied action's own `time` still says 20.
            Action release = a;
            release.kind = Action::Release;
            p.steps.push_back({at + Clock::fromSeconds(a.hold), release, ""});
        }
    }
    for (const auto& [time, file] : o.saveAt) {
        Action save{};
        save.time = time;
        if (Clock::fromSeconds(time) < start)
            throw InputError("--save-at " + std::to_string(time) + " s: before the run's start at " +
                             Clock::format(start));
        p.steps.push_back({Clock::fromSeconds(time), save, file});
    }
    // Releases and expectation ends were added next to their beginnings and may belong after later
    // actions. At equal times the order of adding holds, so a checkpoint is saved after that
    // moment's actions.
    std::stable_sort(p.steps.begin(), p.steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    p.end = runEnd(o, start, p.steps);
    Ticks firstAction = p.steps.empty() ? start : p.steps.front().at;
    p.vcdFrom = o.vcdFrom ? Clock::fromSeconds(*o.vcdFrom) : firstAction;
    p.vcdTo = o.vcdTo ? Clock::fromSeconds(*o.vcdTo) : p.vcdFrom + Clock::fromSeconds(kDefaultVcdSpan);
    if (p.vcdTo <= p.vcdFrom)
        throw InputError("--vcd-to must come after --vcd-from");
    return p;
}

// Anything wanted from before the boot time rules the checkpoint out, including a trace without a
// start, which covers the whole run. A run with no actions gives false. --until has to be strictly
// later, because runEnd refuses an end at the start.
bool startsAfterBoot(const RunOptions& o)
{
    const auto& actions = o.scenario.actions;
    double boot = kBootTime;
    bool later = !actions.empty() && actions.front().time >= boot &&
                 std::all_of(o.saveAt.begin(), o.saveAt.end(), [&](const auto& s) { return s.first >= boot; });
    bool traceLater = o.traceFile.empty() || !o.traceFrom || *o.traceFrom >= boot;
    return later && traceLater && (!o.vcdFrom || *o.vcdFrom >= boot) && (!o.until || *o.until > boot);
}

}  // namespace sim::tool
