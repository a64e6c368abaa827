// SIGINT and SIGTERM as a request to stop: a run ends at the instant it
// hears one and writes its outputs whole; a campaign or a sweep stops
// launching runs. A second signal of the two ends the process at once.
#pragma once

namespace sim::tool {

constexpr int kInterruptedExit = 130;   // a shell's status for a run ended by Ctrl-C

// Installs the handlers (restarting interrupted system calls).
void catchInterrupts();
bool interrupted();
const char* interruptName();   // "SIGINT" or "SIGTERM" once interrupted

}  // namespace sim::tool
