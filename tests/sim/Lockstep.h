// Our core and the Unicorn reference side by side on one board: the board
// steps (one instruction or one exception entry), the reference does the same
// from the same state, and every register and every data access is compared.
//
// The reference sees the I/O values our core's bus gave (peripheral reads are
// replayed from our core's access hook), and its I/O writes are checked against
// ours. Which exception is taken, and when, the harness decides by the
// ARMv6-M rules on its own: from the pending, enabled and priority registers
// as they read before the step, the exceptions the reference has active, its
// PRIMASK, and the SVCs and faults it saw; the board's entry, tail-chain, late
// arrival and sleep must match. The board's cycles per step are checked
// against the Cortex-M0's published costs per instruction class, a table of
// the harness's own. An access our core faults on (unaligned, say) is not made
// by the reference either: it takes the HardFault entry with the board.
#pragma once

#include "Board.h"
#include "UnicornReference.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ref {

struct LockstepCounts {
    uint64_t instructions = 0, entries = 0, returns = 0, faults = 0, ioReads = 0, ioWrites = 0;
    uint64_t nested = 0, tailChains = 0, lateArrivals = 0, svcs = 0, asleep = 0, abandoned = 0;
    std::map<int, uint64_t> entriesOf;   // by exception number
};

class Lockstep {
public:
    explicit Lockstep(sim::Board& board);

    // The reference takes the board's registers, RAM and flash (after a stretch
    // run by our core alone, or a patch of the image).
    void sync();

    // `steps` steps of both; "" when they agreed throughout, else the first
    // divergence. Our core's access hook is on only while this runs.
    std::string run(uint64_t steps);

    const LockstepCounts& counts() const { return counts_; }
    const std::vector<std::string>& faults() const { return faultTexts_; }
    // Flash addresses at which both cores executed an instruction, over all runs.
    size_t distinctAddresses() const;
    bool executed(uint32_t address) const { return address < executed_.size() * 2 && executed_[address / 2]; }

private:
    // What the divergence message and the reference need of the state before a step.
    struct Before {
        uint32_t pc, ipsr;
        uint16_t code[2];
        size_t depth;
        uint64_t instructions, cycles;
        int due;   // the exception the rules take now, or -1
        int dueUnmasked;   // the same were PRIMASK clear (what wakes WFI)
        int returnTo;      // what an exception return in this step tail-chains into, or -1
    };

    // The exception the rules say pre-empts now, from the board's registers
    // and the reference's own state, PRIMASK as given; `returning` is left out
    // of the active ones (an exception return under way).
    int due(bool primask, bool returning) const;
    int priority(int exception) const;
    std::string checkEntry(const Before& b);
    std::string checkCycles(const Before& b, bool returned, bool tailChained);

    std::string stepOnce();
    std::string follow(const Before& b);
    std::string followInstruction(const Before& b);
    std::string compareAccesses();
    std::string compareRam();
    std::string where(const Before& b) const;
    Registers ours() const;

    sim::Board& board_;
    UnicornReference ref_;
    std::vector<sim::DataAccess> ourAccesses_, refAccesses_;
    std::string ioMismatch_;
    LockstepCounts counts_;
    std::vector<std::string> faultTexts_;
    std::vector<bool> executed_;   // per flash halfword
    std::vector<int> active_;      // the reference's active exceptions, innermost last
    bool svcPending_ = false, faultPending_ = false;
    uint64_t partCycles_ = 0;      // spent by a multiple begun part-way, not yet finished
};

}  // namespace ref
