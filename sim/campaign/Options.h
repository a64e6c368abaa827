// rotorsim campaign's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::campaign {

struct Options {
    int runs = 100;
    uint64_t seed = 1;
    int jobs = 1;                          // default: every core
    std::string outDir = "runs/campaign";
    std::string junit;                     // a JUnit XML report, a case per run; empty: none
    std::string image;
    std::string cacheDir;
    std::vector<std::string> limitLines;   // "limit stack 100", from --limit stack=100
    std::string motor;                     // --motor's model for every run; empty: the default
    int minimiseRuns = 64;                 // per failure
    bool coverage = false;                 // coverage.info: the runs' merged
    bool force = false;                    // --out may be a non-empty folder rotorsim did not make
    bool help = false;
};

// Throws tool::InputError with a one-line message.
Options parseOptions(int argc, char** argv, const std::string& defaultImage);

void usage(const Options& defaults);

}  // namespace sim::campaign
