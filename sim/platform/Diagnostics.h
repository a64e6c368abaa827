// What the virtual board has to say about the firmware: unknown registers, clock
// gating errors, faults, default handlers. Every report carries the simulated time.
#pragma once

#include "platform/Clock.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace sim {

enum class ReportKind {
    UnknownRegister,   // a register no model knows: stored and read back
    Unimplemented,     // a modelled register used in a way the model does not cover
    ClockOff,          // a peripheral accessed while its clock is gated
    Fault,             // a fault the core takes (bad access, undefined instruction)
    DefaultHandler,    // the firmware sits in a default handler's endless loop
    Board,             // an event of a board device (shoot-through, bus fault)
    InReset,           // a peripheral accessed while SYSCON holds it in reset
    PinFunction,       // a pin whose IOCON function is not the signal the board connects to it; the last
};

const char* toString(ReportKind kind);

// An address or register value as reports write it: 0x0000ABCD.
std::string hex(uint32_t value);

struct Report {
    Ticks time;
    ReportKind kind;
    std::string text;
};

class Diagnostics {
public:
    explicit Diagnostics(const Clock& clock) : clock_(clock) {}

    void report(ReportKind kind, std::string text);
    // Reports only the first time `key` is seen.
    void reportOnce(ReportKind kind, const std::string& key, std::string text);

    const std::vector<Report>& reports() const { return reports_; }
    size_t count(ReportKind kind) const;
    void clear() { reports_.clear(); seen_.clear(); }

    void serialize(class Archive& a);

    // Where reports are echoed as they happen; null for silence.
    FILE* echo = nullptr;

private:
    const Clock& clock_;
    std::vector<Report> reports_;
    std::set<std::string> seen_;
};

}  // namespace sim
