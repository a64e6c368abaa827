// How each mode of rotorsim (a run, the live board, a campaign, a sweep)
// ends when it does not end as planned: one plain line on standard error,
// "PROGRAM: TEXT", with control characters escaped; the progress bar's line
// is cleared before it only when standard error is a terminal.
#pragma once

#include <exception>
#include <string>

namespace sim::tool {

void sayLine(const std::string& program, const std::string& text);
// The error's line and the exit status: 2 for bad input (`badInput`) and for
// an output that cannot be written (an OutputError, a filesystem error: its
// path first), else 1. With the path of a JUnit report (`--junit`), the line
// goes there too, as the one case, in error, so that CI shows why nothing ran.
int failure(const std::string& program, const std::exception& e, bool badInput, const std::string& junit = "");
// After SIGINT or SIGTERM: "PROGRAM: interrupted by SIGINT WHAT"; kInterruptedExit.
int interruption(const std::string& program, const std::string& what);

}  // namespace sim::tool
