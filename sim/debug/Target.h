// What the GDB server needs of the thing it debugs; BoardTarget is the
// virtual board's side of it.
#pragma once

#include "Board.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::debug {

// Why the target stopped running.
struct Halt {
    enum Kind {
        Running,      // it reached the time it was given and runs on
        Stepped,
        Breakpoint,
        Watchpoint,   // `address` is the data address, `watch` the kind that stopped it
        Bkpt,         // a BKPT instruction in the firmware (PC at it)
        Interrupted,  // the debugger's Ctrl-C
        Fault,        // the firmware faulted (a default handler, a lockup); `text` says how
    } kind;
    uint32_t address = 0;
    Watchpoint::Kind watch = Watchpoint::Write;
    std::string text;

    Halt(Kind k, uint32_t a = 0, Watchpoint::Kind w = Watchpoint::Write, std::string t = {})
        : kind(k), address(a), watch(w), text(std::move(t)) {}
};

// The registers in the order of the target description: r0-r12, sp, lr, pc,
// xpsr, msp, psp, primask, control.
constexpr int kRegisterCount = 21;

class Target {
public:
    virtual ~Target() = default;
    virtual uint32_t reg(int number) = 0;
    virtual void setReg(int number, uint32_t value) = 0;
    virtual bool read(uint32_t address, uint8_t* out, size_t size) = 0;
    virtual bool write(uint32_t address, const uint8_t* data, size_t size) = 0;
    virtual void setBreakpoints(std::vector<uint32_t> addresses) = 0;
    virtual void setWatchpoints(std::vector<Watchpoint> watchpoints) = 0;
    virtual void attach(bool attached) = 0;
    virtual Halt step() = 0;
    // Runs until the clock reaches `until` or something stops it; `resumed`:
    // the first stretch after a stop, which leaves a breakpoint at the PC behind.
    virtual Halt run(Ticks until, bool resumed) = 0;
};

}  // namespace sim::debug
