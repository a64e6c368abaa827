// The Cortex-M0 core: Unicorn executes the instructions; everything around them
// is ours. Unicorn performs neither exception entry nor return for M-profile, so
// `enter` pushes the 8-word frame and sets IPSR, LR and PC, and a branch to an
// EXC_RETURN value stops the slice so that `returnFromException` can unstack.
//
// Time: one cycle per instruction (instructions are counted per translated block,
// 16-bit and 32-bit encodings told apart), plus 16 cycles of exception entry. An
// idle loop (a polling loop that neither stores nor touches I/O and comes round
// with the same registers) spends the rest of its slice at once.
//
// The stack is always the main stack: thread mode on the process stack is not
// modelled, and CONTROL.SPSEL is reported when an exception finds it set.
#pragma once

#include "Bus.h"
#include "Clock.h"
#include "Diagnostics.h"
#include "Exceptions.h"
#include "State.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

enum class Exit {
    Slice,            // the instruction budget is used up, or a stop was requested
    Breakpoint,       // reached the stop address
    ExceptionReturn,  // branched to an EXC_RETURN value
    CallReturn,       // returned to the host call trap
    Fault,            // the core takes HardFault (bad access, undefined instruction, ...)
    Svc,              // SVC executed
    Bkpt,             // BKPT with a debugger attached (PC at it)
};

class Cpu {
public:
    static constexpr uint32_t kCallTrap = 0x0FFF0000;   // unmapped: a return there ends a host call
    static constexpr unsigned kEntryCycles = 16;

    Cpu(Clock& clock, Bus& bus, Exceptions& exceptions, Diagnostics& diagnostics);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    void loadFlash(const std::vector<uint8_t>& flash);
    void clearRam();
    void setCycle(Ticks cycle);
    Ticks cycle() const { return cycle_; }

    // Runs at most `budget` instructions, or until one of `stops` is reached.
    Exit execute(uint64_t budget, const std::vector<uint32_t>& stops);
    // Exactly one instruction (a debugger's step; stand-in until the core of our own).
    Exit step();
    void syncClock();       // brings the clock to the instruction being executed
    void stopSoon();        // ends the slice at the next block

    bool enter(int exception);   // false: the frame could not be pushed (lockup)
    bool returnFromException();
    const std::string& faultText() const { return faultText_; }

    uint32_t reg(int ucReg) const;
    void setReg(int ucReg, uint32_t value);
    uint32_t pc() const { return reg(UC_ARM_REG_PC); }
    bool primask() const { return reg(UC_ARM_REG_PRIMASK) & 1; }

    bool readMemory(uint32_t address, void* out, size_t size) const;
    bool writeMemory(uint32_t address, const void* data, size_t size);

    uint64_t instructions() const { return instructions_; }
    // Debug: BKPT stops instead of faulting; a hook that sees each data access.
    void setDebuggerAttached(bool attached) { debugger_ = attached; }
    void setAccessHook(std::function<void(uint32_t address, unsigned size, bool write)> hook);
    void serialize(Archive& a);

private:
    static void onBlock(uc_engine*, uint64_t address, uint32_t size, void* self);
    static void onInterrupt(uc_engine*, uint32_t intno, void* self);
    static void onAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    static bool onBadAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    static uint64_t onIoRead(uc_engine*, uint64_t offset, unsigned size, void* region);
    static void onIoWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* region);

    // What the core needs to know of a translated block.
    struct Block {
        unsigned instructions;
        bool effects;   // stores, or changes state beyond the registers (CPS, MSR, SVC, ...)
    };
    Block analyse(uint64_t address, uint32_t size) const;
    Block block(uint64_t address, uint32_t size);
    void watchForIdleLoop(uint32_t address, uint32_t size, const Block& b);
    bool idleLoopHere() const;
    uint16_t halfword(uint32_t address) const;
    void fault(std::string text);
    void setStops(const std::vector<uint32_t>& stops);

    struct IoRegion {
        Cpu* cpu;
        uint32_t base;
    };

    Clock& clock_;
    Bus& bus_;
    Exceptions& exc_;
    Diagnostics& diag_;
    uc_engine* uc_ = nullptr;
    std::vector<IoRegion> regions_;
    std::vector<uint8_t> flash_;
    std::vector<uint32_t> blocks_;   // per flash halfword: size << 16 | effects << 15 | instructions

    Ticks cycle_ = 1;
    int64_t sliceStart_ = 0;   // time of instruction 0 of the slice
    uint64_t executed_ = 0;     // instructions of the slice in completed blocks
    uint64_t current_ = 0;      // instructions of the block now executing
    uint64_t budget_ = 0;
    uint64_t instructions_ = 0;
    std::vector<uint32_t> stops_;

    // Idle-loop detection: a loop whose iteration stores nothing, touches no
    // I/O and ends with the registers it began with can only change when an
    // exception or the host changes memory, so its time is spent at once.
    struct Registers {
        std::array<uint32_t, 16> values{};
        bool operator==(const Registers&) const = default;
    };
    Registers registers() const;
    uint32_t sliceStartPc_ = 0, loopLow_ = 0, loopHigh_ = 0;
    unsigned arrivals_ = 0, snapshots_ = 0;
    bool snapshotTaken_ = false;
    uint64_t effects_ = 0, ioAccesses_ = 0, cleanMark_ = 0;
    Registers atHead_;
    bool idle_ = false;
    uint32_t idlePc_ = 0, idleLow_ = 0, idleHigh_ = 0;
    Exit exit_ = Exit::Slice;
    std::string faultText_;
    bool debugger_ = false;
    std::function<void(uint32_t, unsigned, bool)> accessHook_;
    uc_hook accessHookHandle_ = 0;
};

}  // namespace sim
