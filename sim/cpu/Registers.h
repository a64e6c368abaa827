// The core's registers as the board, the tests and the tools name them.
#pragma once

#include <cstdint>

namespace sim {

enum class Reg : uint8_t {
    R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12,
    SP,        // the stack pointer in use: PSP in thread mode with CONTROL.SPSEL set, else MSP
    LR,
    PC,        // the address of the next instruction to execute
    XPSR,      // APSR flags, EPSR T bit and IPSR as one word
    PRIMASK,
    CONTROL,   // SPSEL only (bit 1); nPRIV reads 0 on this core
    MSP,       // the main stack pointer, SP unless thread mode runs on the process stack
    PSP,       // the process stack pointer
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
