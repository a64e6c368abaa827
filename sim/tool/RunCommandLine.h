// rotorsim's own command line, for a plain run: its options, the scenario it
// names, the extra actions, settings and limits, and the run's folder.
#pragma once

#include "Run.h"

#include <optional>
#include <string>

namespace sim::tool {

// How a person takes part in the run.
struct Interactive {
    int gdbPort = -1;
    bool live = false;
    std::optional<double> pace;   // 0: flat out
    bool serialPty = false;
};

struct RunCommand {
    RunOptions options;
    bool quiet = false;   // no serial text and no summary on standard output
    Interactive interactive;
    // Known once the options are read: a refusal after that removes the
    // folder's earlier summaries, and is the JUnit report's one case.
    std::string folder, junit;
};

// Throws InputError or ScenarioError with a one-line message.
void parseRunCommand(int argc, char** argv, RunCommand& command);

void runUsage();

}  // namespace sim::tool
