/*
 * Turns the finished runs of a campaign into a text table, a CSV and a JUnit suite. The functions
 * keep no state and work only from their arguments. A position in kInvariants is also the index
 * into a verdict's states, figures and reasons, so that array's order sets the table's rows and
 * the CSV's columns. Minimised failures are tied to their runs by run number alone. The finished
 * table goes into junitSuite as a string, so it has to be built first.
 */
#include "Report.h"

#include "tool/SafeText.h"

#include <algorithm>
#include <cstdio>

namespace sim::campaign {

namespace {

// A figure in the table: seconds of a stall or a Hall stop as milliseconds, counts as they are.
std::string figure(size_t invariant, double value)
{
    // The name is tested before the unit, so a stall or Hall stop is scaled whatever its unit
    // says: 0.0125 prints as "12.50 ms". Units without a branch of their own fall through to a
    // whole number, with a space before the unit only if there is one.
    const std::string unit = kInvariants[invariant].unit, name = kInvariants[invariant].name;
    char text[64];
    if (name == "stall" || name == "hall stop")
        std::snprintf(text, sizeof text, "%.2f ms", value * 1000);
    else if (unit == "A" || unit == "%")
        std::snprintf(text, sizeof text, "%.2f %s", value, unit.c_str());
    else if (unit == "s")
        std::snprintf(text, sizeof text, "%.3f s", value);
    else
        std::snprintf(text, sizeof text, "%.0f%s%s", value, unit.empty() ? "" : " ", unit.c_str());
    return text;
}

// Finds the largest figure of one invariant over the runs. Runs without a figure are passed over,
// and "-" means that no run had one. The comparison is strict, so on a tie the earliest run in the
// list is named. A worst value of zero is printed without a run, since no run stands out.
std::string worst(size_t invariant, const std::vector<RunRecord>& runs)
{
    const RunRecord* at = nullptr;
    for (const RunRecord& r : runs) {
        const auto& f = r.verdicts.figures[invariant];
        if (f && (!at || *f > *at->verdicts.figures[invariant]))
            at = &r;
    }
    if (!at)
        return "-";
    double value = *at->verdicts.figures[invariant];
    return figure(invariant, value) + (value > 0 ? " (run " + std::to_string(at->run) + ")" : "");
}

// Any state other than Kept or Broken comes out as "n/a".
const char* stateText(RunVerdicts::State s)
{
    return s == RunVerdicts::Kept ? "pass" : s == RunVerdicts::Broken ? "FAIL" : "n/a";
}

// What broke the run, each invariant with its why.
std::string finding(const RunVerdicts& v)
{
    std::string text;
    // The separator goes in front of each entry but the first, so two broken invariants read "a:
    // why; b: why" and a run that broke nothing gives an empty string.
    for (size_t i = 0; i < kInvariants.size(); ++i)
        if (v.broken(i))
            text += (text.empty() ? "" : "; ") + std::string(kInvariants[i].name) + ": " + v.why[i];
    return text;
}

std::string findingDetail(uint64_t seed, const RunRecord& r, const std::vector<FailureFile>& failures)
{
    // Cutting four characters turns "runs/0007.scn" into "runs/0007", the run's folder. This
    // relies on the scenario path ending in a four-character suffix.
    std::string scenario = r.scenario, folder = scenario.substr(0, scenario.size() - 4);   // less ".scn"
    std::string text = "rotorsim campaign --seed " + std::to_string(seed) + ", run " + std::to_string(r.run) + ": " +
                       std::to_string(r.events) + " events, key chatter seed " + std::to_string(r.chatter) +
                       "\nscenario: " + scenario + "\nits run: " + folder + "/";
    // A run can have several minimised failures, and each adds its own block. The path is quoted
    // only in the command, which is meant to be pasted into a shell.
    for (const FailureFile& f : failures)
        if (f.run == r.run)
            text += "\nminimised (" + f.invariant + ", " + std::to_string(f.eventsAfter) + " of " +
                    std::to_string(f.eventsBefore) + " events): " + f.path + "\n  " + f.why +
                    "\n  reproduce it: rotorsim " + tool::shellQuoted(f.path);
    return text + "\n";
}

}  // namespace

// Four digits are a minimum, not a limit: 7 gives "0007" and 12345 gives "12345". Names therefore
// sort in run order only up to 9999.
std::string runName(uint64_t run)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04llu", (unsigned long long)run);
    return text;
}

std::string table(const CampaignFacts& facts, const std::vector<RunRecord>& runs,
                  const std::vector<FailureFile>& failures)
{
    char line[256];
    size_t passed = size_t(std::count_if(runs.begin(), runs.end(), [](const RunRecord& r) { return r.verdicts.passed(); }));
    std::snprintf(line, sizeof line, "rotorsim campaign: seed %llu, %zu runs, %d jobs, %.1f s wall time (%s)\n\n",
                  (unsigned long long)facts.seed, runs.size(), facts.jobs, facts.wallSeconds, facts.image.c_str());
    std::string out = line;
    std::snprintf(line, sizeof line, "%-15s %8s  %s\n", "invariant", "failures", "worst figure");
    out += line;
    // A run that broke two invariants is counted in both rows, so this column can add up to more
    // than the number of failed runs.
    for (size_t i = 0; i < kInvariants.size(); ++i) {
        size_t failed = size_t(std::count_if(runs.begin(), runs.end(), [&](const RunRecord& r) { return r.verdicts.broken(i); }));
        std::snprintf(line, sizeof line, "%-15s %8zu  %s\n", kInvariants[i].name, failed, worst(i, runs).c_str());
        out += line;
    }
    std::snprintf(line, sizeof line, "\nruns passed: %zu of %zu\n", passed, runs.size());
    out += line;
    if (!facts.interrupted.empty())
        out += "interrupted " + facts.interrupted + " (the table holds those; no failure minimised after it)\n";
    if (!failures.empty())
        out += "failures, minimised (in " + facts.outDir + "/failures/):\n";
    for (const FailureFile& f : failures) {
        // Only the short front part is formatted in the fixed buffer. The reason and the path are
        // appended as strings, so the buffer's size does not limit them.
        std::snprintf(line, sizeof line, "  run %llu, %s: %zu of %zu events (%d runs): ", (unsigned long long)f.run,
                      f.invariant.c_str(), f.eventsAfter, f.eventsBefore, f.runs);
        out += line + f.why + "\n    " + f.path + "\n";
    }
    return out;
}

// The header and the rows are built by separate loops that must stay in step: one state column per
// invariant, then one figure column for each invariant with a unit, then the scenario. A change to
// one loop needs the same change in the other.
std::string csv(uint64_t seed, const std::vector<RunRecord>& runs)
{
    std::string out = "run,seed,chatter_seed,exit,events";
    for (const Invariant& inv : kInvariants)
        out += "," + std::string(inv.name);
    for (const Invariant& inv : kInvariants)
        if (*inv.unit)
            out += "," + std::string(inv.name) + " (" + inv.unit + ")";
    out += ",scenario\n";
    for (const RunRecord& r : runs) {
        out += std::to_string(r.run) + "," + std::to_string(seed) + "," + std::to_string(r.chatter) + "," +
               std::to_string(r.verdicts.exitStatus) + "," + std::to_string(r.events);
        for (size_t i = 0; i < kInvariants.size(); ++i)
            out += std::string(",") + stateText(r.verdicts.states[i]);
        for (size_t i = 0; i < kInvariants.size(); ++i) {
            if (!*kInvariants[i].unit)
                continue;
            // The buffer starts empty, so a missing figure still yields a field and the later
            // columns stay aligned. Values are written as stored, without the table's scaling: a
            // stall of 0.0125 stays 0.0125 here.
            char value[32] = "";
            if (const auto& f = r.verdicts.figures[i])
                std::snprintf(value, sizeof value, "%.6g", *f);
            out += std::string(",") + value;
        }
        out += "," + r.scenario + "\n";
    }
    return out;
}

tool::TestSuite junitSuite(const CampaignFacts& facts, const std::vector<RunRecord>& runs,
                           const std::vector<FailureFile>& failures, const std::string& table)
{
    using tool::TestCase;
    tool::TestSuite suite{"rotorsim campaign --seed " + std::to_string(facts.seed), facts.wallSeconds, {}, {}, table};
    suite.properties = {{"seed", std::to_string(facts.seed)}, {"jobs", std::to_string(facts.jobs)},
                        {"image", facts.image}};
    if (!facts.interrupted.empty())
        suite.properties.push_back({"interrupted", facts.interrupted});
    for (const RunRecord& r : runs) {
        TestCase c{"campaign", "run " + runName(r.run), r.verdicts.wall, TestCase::Passed, "", ""};
        if (!r.verdicts.passed()) {
            // A broken "judged" invariant takes precedence: the case is then an error even if
            // other invariants broke too. The literal has to match a name in kInvariants.
            c.outcome = r.verdicts.broken(invariantIndex("judged")) ? TestCase::Error : TestCase::Failed;
            c.message = finding(r.verdicts) + " (seed " + std::to_string(facts.seed) + ", run " + std::to_string(r.run);
            for (const FailureFile& f : failures)
                if (f.run == r.run)
                    c.message += "; minimised: " + f.path;
            c.message += ")";
            c.detail = findingDetail(facts.seed, r, failures);
        }
        suite.cases.push_back(c);
    }
    return suite;
}

}  // namespace sim::campaign
