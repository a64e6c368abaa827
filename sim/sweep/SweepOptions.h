// rotorsim sweep's command line.
#pragma once

#include "sweep/Parameters.h"
#include "tool/DefaultImage.h"

#include <optional>
#include <string>
#include <vector>

namespace sim::sweep {

struct SweepOptions {
    std::string scenario;
    Space space;
    std::string figure = "settling";
    std::string out;                      // default runs/sweep-NAME
    std::string image = tool::defaultImage();
    std::string cacheDir;
    std::vector<std::string> limits;      // NAME=VALUE, checked
    std::string motor;                    // --motor's model for every run; empty: the default
    std::optional<int> jobs;
    std::string sshLoginFile;
    std::string junit;                    // a JUnit XML report, a case per point; empty: none
    bool force = false;                   // --out may be a non-empty folder rotorsim did not make
    bool coverage = false;                // coverage.info: the points' runs' merged
    bool quiet = false;
    bool help = false;
};

// argv[0] is "sweep". Throws SweepError.
SweepOptions parseOptions(int argc, char** argv);
void usage();

}  // namespace sim::sweep
