/*
 * Notes the signal that arrived in a flag, which interrupted() and interruptName() read.
 */
#include "Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace sim::tool {

namespace {

// Volatile and sig_atomic_t because the handler may write it between any two steps of the code
// that reads it.
volatile std::sig_atomic_t heard = 0;

void onInterrupt(int signal)
{
    heard = signal;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void catchInterrupts()
{
    struct sigaction a {};
    a.sa_handler = onInterrupt;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &a, nullptr);
}

bool interrupted() { return heard != 0; }

const char* interruptName() { return heard == SIGTERM ? "SIGTERM" : "SIGINT"; }

}  // namespace sim::tool
