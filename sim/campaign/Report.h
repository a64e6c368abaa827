// What a campaign tells its user once it has run: the table (runs, wall time, jobs; each invariant's failures and worst figure),
// one CSV line per run, and the minimised failures.
#pragma once

#include "Invariants.h"
#include "Plan.h"
#include "tool/JUnit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::campaign {

struct RunRecord {
    uint64_t run = 0;
    uint64_t chatter = 0;
    size_t events = 0;
    std::string scenario;   // the .scn file
    RunVerdicts verdicts;
};

struct FailureFile {
    uint64_t run;
    std::string invariant, why, path;
    size_t eventsBefore, eventsAfter;
    int runs;   // the minimisation's
};

struct CampaignFacts {
    uint64_t seed;
    int jobs;
    double wallSeconds;
    std::string image, outDir;
    std::string interrupted;   // by what and how far, for a campaign SIGINT or SIGTERM stopped; else empty
};

// "0001": a run's scenario and folder under runs/, and the start of its failures' names.
std::string runName(uint64_t run);

std::string table(const CampaignFacts& facts, const std::vector<RunRecord>& runs,
                  const std::vector<FailureFile>& failures);
std::string csv(uint64_t seed, const std::vector<RunRecord>& runs);
// A case per run: failed with what it broke, in error when it could not be
// judged; `table` its output.
tool::TestSuite junitSuite(const CampaignFacts& facts, const std::vector<RunRecord>& runs,
                           const std::vector<FailureFile>& failures, const std::string& table);

}  // namespace sim::campaign
