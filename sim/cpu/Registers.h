// The core's registers as the board, the tests and the tools name them.
#pragma once

#include <cstdint>

namespace sim {

enum class Reg : uint8_t {
    R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12,
    SP,        // the main stack pointer (MSP): thread mode on the process stack is not modelled
    LR,
    PC,        // the address of the next instruction to execute
    XPSR,      // APSR flags, EPSR T bit and IPSR as one word
    PRIMASK,
    CONTROL,
    MSP,       // the same register as SP
    PSP,       // kept and readable, but never used as the stack
};

constexpr int kRegCount = 21;

inline Reg lowReg(unsigned n) { return Reg(n); }   // R0 + n, for argument registers

// A data access made by an instruction (not instruction fetches, not the
// exception frame): what a watcher or a reference model needs to see.
struct DataAccess {
    uint32_t address;
    uint32_t value;   // the value read or written, zero-extended to 32 bits
    uint8_t size;     // 1, 2 or 4
    bool write;
};

}  // namespace sim
