// Every cycle cost the core charges, in core cycles, with where it comes from:
// "facts" are the chip's published figures as the board's facts carry them
// (Cortex-M0 timings); the rest says why it is what it is.
#pragma once

namespace sim {

struct Cycles {
    static constexpr unsigned kAlu = 1;              // facts: most instructions take 1 (MULS too)
    static constexpr unsigned kLoadStore = 2;        // facts: loads and stores 2
    static constexpr unsigned kBranchTaken = 3;      // facts: taken branches 3 (B, B<cond>, ADD/MOV to PC)
    static constexpr unsigned kBranchNotTaken = 1;   // facts: a branch not taken 1
    static constexpr unsigned kBl = 4;               // facts: BL 4
    static constexpr unsigned kBx = 3;               // facts: BX/BLX 3
    static constexpr unsigned kMultiple = 1;         // facts: PUSH/POP/LDM/STM 1 + the number of registers
    static constexpr unsigned kPopPc = 4;            // facts: POP with PC 4 + the registers other than PC
    static constexpr unsigned kSystem = 4;           // facts: MRS, MSR, DMB, DSB and ISB 4
    static constexpr unsigned kHint = 1;             // facts (most instructions): NOP, CPS, SEV, WFI and WFE
                                                     // themselves; the sleep after them is time, not cost
    static constexpr unsigned kSvc = 1;              // facts (most instructions); its entry follows
    static constexpr unsigned kEntry = 16;           // facts: interrupt latency 16, for every exception entry
    static constexpr unsigned kReturn = 16;          // facts: an exception return takes 16 to unstack
    // A tail-chain skips the unstacking and the stacking: what is left is the
    // vector fetch and the handler's first fetches. The facts give no figure
    // for the M0; 6 is the Cortex-M3's published tail-chain, which fetches the
    // same way.
    static constexpr unsigned kTailChain = 6;
    // A late arrival is taken on the frame being stacked: its entry ends when
    // the stacking does, 16 cycles after the first exception's entry began.
    static constexpr unsigned kLateArrival = 0;
};

}  // namespace sim
