// The board's invariants a campaign run is judged by, each a named verdict,
// read from the run's exit status and its summary.json: its limits (the
// control limits together, which a random run sets off) and its expectations
// (the recovery phase's).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim::campaign {

struct Invariant {
    const char* name;   // in the table, the CSV and the failures' file names
    const char* unit;   // of its figure; empty: it has none
    const char* what;
};

// The first, "judged", fails a run that could not be judged: an exit status 2,
// a signal, no summary, or an exit status that disagrees with the verdicts.
extern const std::vector<Invariant> kInvariants;
size_t invariantIndex(const std::string& name);   // kInvariants.size() when there is none

struct RunVerdicts {
    enum State { Kept, Broken, NotApplicable };
    int exitStatus = -1;   // -1: killed by a signal
    std::vector<State> states;                  // one an invariant
    std::vector<std::optional<double>> figures; // one an invariant, in its unit
    std::vector<std::string> why;               // one an invariant: what broke it
    std::optional<double> wall;                 // s of wall-clock time, from the summary

    bool passed() const;
    bool broken(size_t invariant) const { return states[invariant] == Broken; }
};

// `waitStatus` as waitpid gave it; `runDir` holds summary.json, `log` the child's output.
RunVerdicts judge(int waitStatus, const std::string& runDir, const std::string& log);

}  // namespace sim::campaign
