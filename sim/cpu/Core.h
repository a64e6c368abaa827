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
// Cycle costs (core cycles): 1 for most instructions; loads and stores 2;
// B<cond> taken 3, not taken 1; B 3; BL 4; BX and BLX 3; ADD or MOV to PC 3;
// PUSH, POP, LDM, STM 1 + N; POP with PC 4 + N (N the registers in the list
// other than PC); MULS 1; MRS, MSR and the barriers 3; exception entry 16, and
// 16 more to unstack at an exception return. An access that faults is not
// made and its instruction costs nothing: the HardFault entry is what it
// costs. A load or store reaches the bus on its second cycle (the n-th word of
// a multiple one n cycles later). WFI sleeps to the end of the slice, the next
// event (a wake-up the architecture allows). SVC costs 1, then its entry.
//
// The stack is always the main stack: thread mode on the process stack is not
// modelled, and CONTROL.SPSEL is reported when an exception finds it set.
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

struct CoreImpl;

class Core {
public:
    static constexpr uint32_t kCallTrap = 0x0FFF0000;   // unmapped: a return there ends a host call
    static constexpr unsigned kEntryCycles = 16;
    static constexpr unsigned kReturnCycles = 16;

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
    bool returnFromException(uint32_t excReturn);
    const std::string& faultText() const;

    uint32_t reg(Reg r) const;
    void setReg(Reg r, uint32_t value);
    uint32_t pc() const { return reg(Reg::PC); }
    bool primask() const { return reg(Reg::PRIMASK) & 1; }

    bool readMemory(uint32_t address, void* out, size_t size) const;
    bool writeMemory(uint32_t address, const void* data, size_t size);

    uint64_t instructions() const;
    uint64_t cycles() const;
    uint32_t lowestSp() const;   // the lowest SP since `resetStackWatch`, exception frames included
    void resetStackWatch();

    // Debug: data watchpoints, and BKPT stopping instead of faulting.
    void setWatchpoints(std::vector<Watchpoint> watchpoints);
    const std::string& watchText() const;   // what the last Exit::Watchpoint saw
    void setDebuggerAttached(bool attached);

    // Idle loops are spent at once by default; off, they are run (for tests
    // that show both give the same state).
    void setIdleLoopSkip(bool on);

    // Sees every data access an instruction makes (slows the core down).
    void setAccessHook(std::function<void(const DataAccess&)> hook);

    void serialize(Archive& a);

private:
    std::unique_ptr<CoreImpl> impl_;
};

}  // namespace sim
