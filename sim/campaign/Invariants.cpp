/*
 * Turns a finished child's wait status and its summary.json into one verdict for each entry of
 * kInvariants. judge first turns away runs that ended by a signal or with an odd exit status, then
 * folds each limit of the summary into states, figures and why through the kFromLimits table, and
 * the expectations into the recovery entry. Those three vectors, the Index enum and kInvariants
 * share one order, so an index means the same invariant in all of them. Last, the exit status is
 * held against the verdicts, and a mismatch breaks the run too.
 */
#include "Invariants.h"

#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

namespace sim::campaign {

namespace {

// These are positions in kInvariants and in the vectors of RunVerdicts, so an enumerator added or
// moved here needs the same change in that list.
enum Index {
    Judged, ShootThrough, Fault, ReportGap, Stall, Stack, BoardReport, FramingError,
    PeakCurrent, OverCurrent, Overspeed, HallStop, StallStop, Recovery, Control,
};

struct FromLimit {
    const char* limit;   // its name in summary.json
    Index invariant;
};
// Several limits may feed one invariant, as the last five do with Control. A limit whose name is
// not in this table is passed over; if it made the run exit with 1 and nothing else broke, judge
// reports the disagreement under Judged.
const FromLimit kFromLimits[] = {
    {"shoot-through", ShootThrough}, {"fault", Fault},   {"report-gap", ReportGap},   {"stall", Stall},
    {"stack", Stack},                {"board report", BoardReport}, {"framing error", FramingError},
    {"peak-current", PeakCurrent},   {"fault-current-time", OverCurrent}, {"fault-overspeed", Overspeed},
    {"hall-stop", HallStop},         {"stall-stop", StallStop},
    {"handover", Control},           {"overrun", Control},          {"overshoot", Control},
    {"settling", Control},           {"error", Control},
};

std::string firstLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Clears every state, so verdicts read before a failure half-way through the summary do not count.
// Figures already read stay.
RunVerdicts unjudged(RunVerdicts v, const std::string& why)
{
    v.states.assign(kInvariants.size(), RunVerdicts::NotApplicable);
    v.states[Judged] = RunVerdicts::Broken;
    v.why[Judged] = why;
    return v;
}

// ": seen 388 bytes", or nothing for a limit without a figure.
std::string seen(const nlohmann::json& limit)
{
    if (!limit.contains("figure") || !limit["figure"].is_number())
        return "";
    char text[64];
    std::snprintf(text, sizeof text, ": seen %.6g %s", limit["figure"].get<double>(), limit.value("unit", "").c_str());
    std::string s = text;
    // An empty unit leaves the format's space at the end, which is cut here.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void readLimit(const nlohmann::json& limit, RunVerdicts& v)
{
    std::string name = limit.value("name", "");
    for (const FromLimit& f : kFromLimits) {
        if (name != f.limit)
            continue;
        std::string verdict = limit.value("verdict", "");
        RunVerdicts::State& state = v.states[f.invariant];
        if (verdict == "broken") {
            // Broken is final: a later kept limit of the same invariant only replaces
            // NotApplicable. Each broken limit adds its reason, parted by "; ".
            state = RunVerdicts::Broken;
            v.why[f.invariant] += (v.why[f.invariant].empty() ? "" : "; ") + limit.value("limit", name) + seen(limit);
        } else if (verdict == "kept" && state == RunVerdicts::NotApplicable) {
            state = RunVerdicts::Kept;
        }
        // Control gathers limits of different kinds, so no single figure could stand for it; the
        // other invariants have one limit name each.
        if (f.invariant != Control && limit.contains("figure") && limit["figure"].is_number())
            v.figures[f.invariant] = limit["figure"].get<double>();
    }
}

void readExpectations(const nlohmann::json& expectations, RunVerdicts& v)
{
    int failed = 0;
    // Counts every failure but keeps only the first one's message: with three failed, the figure
    // is 3. An empty list leaves the state NotApplicable and the figure 0.
    for (const auto& e : expectations)
        if (e.value("outcome", "") != "passed" && failed++ == 0)
            v.why[Recovery] = e.value("message", "");
    if (!expectations.empty())
        v.states[Recovery] = failed ? RunVerdicts::Broken : RunVerdicts::Kept;
    v.figures[Recovery] = failed;
}

}  // namespace

const std::vector<Invariant> kInvariants = {
    {"judged", "", "the run could be judged: it ran to its end and wrote its summary"},
    {"shoot-through", "spans", "no shoot-through"},
    {"fault", "faults", "no core fault, default handler or lockup"},
    {"report gap", "s", "a report line at least every 1.1 s (the report-gap limit)"},
    {"stall", "s", "the main-loop stall within its limit"},
    {"stack", "bytes", "the stack's high-water mark within its limit"},
    {"board report", "reports", "no board report"},
    {"framing error", "frames", "no serial framing error"},
    {"peak current", "A", "the phase current within the peak-current limit (8 A)"},
    {"over-current", "s", "under a Hall or stall fault, no span above the motor's rated current longer than 1 s (fault-current-time)"},
    {"overspeed", "%", "while a fault is on, the rotor at most 10 % above its set-point (fault-overspeed)"},
    {"hall stop", "s", "the bridge off within 50 ms of a Hall fault, or two electrical revolutions (hall-stop)"},
    {"stall stop", "s", "the bridge off within 1 s of driving a held rotor (stall-stop)"},
    {"recovery", "failed", "after every fault is off and a fault stop: set-point, report line, temperature line and speed"},
    {"control", "", "the control limits, when a --limit sets them"},
};

size_t invariantIndex(const std::string& name)
{
    for (size_t i = 0; i < kInvariants.size(); ++i)
        if (name == kInvariants[i].name)
            return i;
    return kInvariants.size();
}

// NotApplicable does not fail a run, so one with no limits and no expectations passes.
bool RunVerdicts::passed() const
{
    for (State s : states)
        if (s == Broken)
            return false;
    return true;
}

RunVerdicts judge(int waitStatus, const std::string& runDir, const std::string& log)
{
    RunVerdicts v;
    // The vectors get their full size first, because readLimit and readExpectations write to them
    // by index.
    v.states.assign(kInvariants.size(), RunVerdicts::NotApplicable);
    v.figures.assign(kInvariants.size(), std::nullopt);
    v.why.assign(kInvariants.size(), "");
    if (WIFSIGNALED(waitStatus))
        return unjudged(v, "killed by signal " + std::to_string(WTERMSIG(waitStatus)));
    v.exitStatus = WEXITSTATUS(waitStatus);
    // A job that could not be spawned arrives here as status 127, and the first line of its log
    // becomes part of the reason.
    if (v.exitStatus != 0 && v.exitStatus != 1)
        return unjudged(v, "exit status " + std::to_string(v.exitStatus) + ": " + firstLine(log));
    nlohmann::json summary;
    try {
        std::ifstream in(runDir + "/summary.json");
        summary = nlohmann::json::parse(in);
        // at() throws when the key is absent, and the catch below makes that an unjudged run, as
        // it does a file that does not parse. The wall time is optional: its lookup has a default.
        for (const auto& limit : summary.at("limits"))
            readLimit(limit, v);
        readExpectations(summary.at("expectations"), v);
        if (auto wall = summary.value(nlohmann::json::json_pointer("/figures/wall_time/value"), nlohmann::json());
            wall.is_number())
            v.wall = wall.get<double>();
    } catch (const std::exception& e) {
        return unjudged(v, runDir + "/summary.json: " + e.what());
    }
    v.states[Judged] = RunVerdicts::Kept;
    // Judged is set to Kept just above, so passed() speaks for the other invariants alone. Exit
    // status 1 with nothing broken, or 0 with something broken, means the two accounts differ.
    if ((v.exitStatus == 0) != v.passed()) {
        v.states[Judged] = RunVerdicts::Broken;
        v.why[Judged] = "exit status " + std::to_string(v.exitStatus) + " disagrees with the verdicts";
    }
    return v;
}

}  // namespace sim::campaign
