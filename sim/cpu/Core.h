// The Cortex-M0 core (ARMv6-M): Thumb decoding cached per address, the chip's
// cycle cost per instruction, the faults ARMv6-M takes, and exception entry and
// return done natively.
//
// Flash and RAM are the core's own arrays; every other address goes through the
// Bus, which brings the clock to the exact cycle of the access first. An
// instruction that faults (unaligned access, undefined instruction, a fetch
// outside flash and RAM, a BKPT with no debugger) is not performed: `execute`
// and `step` return Exit::Fault with the PC still at it, and the board pends
// HardFault.
//
// Cycle costs: the table in Cycles.h. A load or store reaches the bus on its
// second cycle (the n-th word of a multiple one n cycles later). An access
// that faults is not made and its instruction costs nothing: the HardFault
// entry is what it costs.
//
// Exceptions as ARMv6-M takes them: SVC executed with PRIMASK set or at a
// priority as urgent as SVCall's escalates to HardFault; an exception return
// with another exception able to pre-empt the context returned to tail-chains
// into it (no unstacking, no new frame); `arriveLate` puts a more urgent
// exception in the place of the one whose entry is under way, on its frame.
// A PUSH, POP, LDM or STM on memory that an event falls inside of stops at
// that event part-way (`waiting`): an exception taken then abandons it, and it
// runs again in full after the return.
//
// Thread mode runs on the process stack while CONTROL.SPSEL is set (SP is
// then PSP); an exception from it stacks there and returns with 0xFFFFFFFD;
// handlers always run on the main stack.
//
// WFI sleeps until an exception is pending that would pre-empt were PRIMASK
// clear, WFE until the event register is set (SEV, an exception becoming
// pending); with SLEEPONEXIT a return to thread mode sleeps as WFI. A
// sleeping core spends each slice at once, its cycles counted.
//
// To drive the bare core (no Board): make a Clock, Diagnostics, Exceptions and a
// Bus (with no regions every address outside memory faults), a Core over them,
// put code in flash (`loadFlash`) or RAM (`writeMemory`), set the registers and
// call `step`; `cycles` counts the core cycles, `setAccessHook` sees every
// data access.
#pragma once

#include "platform/Bus.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Exceptions.h"
#include "cpu/Observer.h"
#include "cpu/Registers.h"
#include "platform/State.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class Exit : uint8_t {
    Slice,            // the cycle budget is used up, or a stop was requested
    Breakpoint,       // reached a stop address (not executed)
    ExceptionReturn,  // an exception return was performed (the frame unstacked)
    CallReturn,       // returned to the host call trap
    Fault,            // the core takes HardFault; `faultText` says why
    Svc,              // SVC executed (PC after it)
    Bkpt,             // BKPT with a debugger attached (PC at it, not executed)
    Watchpoint,       // a data access touched a watched range (after the instruction)
    Lockup,           // an exception return could not unstack; `faultText` says why
};

struct Watchpoint {
    uint32_t address;
    uint32_t length;
    enum Kind { Write, Read, Access } kind;
};

struct WatchHit {
    uint32_t address = 0;   // of the access
    std::string text;
};

struct CoreImpl;

class Core {
public:
    static constexpr uint32_t kCallTrap = 0x0FFF0000;   // unmapped: a return there ends a host call

    Core(Clock& clock, Bus& bus, Exceptions& exceptions, Diagnostics& diagnostics);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void loadFlash(const std::vector<uint8_t>& flash);
    void clearRam();
    void setCycle(Ticks cycle);   // ticks per core cycle
    Ticks cycle() const;

    // Runs until `budget` core cycles are spent (the last instruction may end a
    // few cycles past it), or until one of `stops` is about to execute.
    Exit execute(uint64_t budget, const std::vector<uint32_t>& stops);
    // Exactly one instruction, at its cycle cost, time advancing with it.
    Exit step();
    void syncClock();   // brings the clock to the access being made
    void stopSoon();    // ends the slice after the current instruction
    void stopBy(Ticks when);   // ends the slice once the time `when` is reached

    bool enter(int exception);   // false: the frame could not be pushed (lockup)
    bool arriveLate(int exception);   // false: its vector is bad (lockup)
    bool returnFromException(uint32_t excReturn);
    const std::string& faultText() const;

    uint32_t reg(Reg r) const;
    void setReg(Reg r, uint32_t value);   // PC: wakes the core, and forgets a multiple begun
    uint32_t pc() const { return reg(Reg::PC); }
    bool primask() const { return reg(Reg::PRIMASK) & 1; }

    bool readMemory(uint32_t address, void* out, size_t size) const;
    bool writeMemory(uint32_t address, const void* data, size_t size);

    uint64_t instructions() const;
    uint64_t cycles() const;
    uint32_t lowestSp() const;   // the lowest MSP since `resetStackWatch`, exception frames included
    void resetStackWatch();
    // Asleep (WFI, WFE), or part-way through a multiple load or store: a step
    // that spent time without finishing an instruction.
    bool waiting() const;
    bool asleep() const;

    // Debug: data watchpoints, and BKPT stopping instead of faulting.
    void setWatchpoints(std::vector<Watchpoint> watchpoints);
    // What the last Exit::Watchpoint saw: the data address touched, and a line on the access.
    const WatchHit& watchHit() const;
    void setDebuggerAttached(bool attached);

    // Idle loops are spent at once by default; off, they are run (for tests
    // that show both give the same state).
    void setIdleLoopSkip(bool on);

    // Sees every data access an instruction makes (slows the core down).
    void setAccessHook(std::function<void(const DataAccess&)> hook);

    // Tells `observer` what runs (Observer.h); nullptr detaches. The core is
    // slower while one is attached, and not otherwise.
    void setObserver(CoreObserver* observer);

    void serialize(Archive& a);

private:
    std::unique_ptr<CoreImpl> impl_;
};

}  // namespace sim
