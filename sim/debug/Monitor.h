// The board's commands for a person at a debugger ("monitor tap up") or a
// keyboard: the scenario's actions now, the time, snapshots and reset.
#pragma once

#include "tool/Run.h"

#include <string>

namespace sim::debug {

// What the command did, or what is wrong with it, as one or more lines.
std::string monitor(const std::string& command, Board& board, tool::RunControls& controls);

}  // namespace sim::debug
