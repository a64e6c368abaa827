// Our core and the Unicorn reference side by side on one board: the board
// steps (one instruction or one exception entry), the reference does the same
// from the same state, and every register and every data access is compared.
//
// The reference sees the I/O values our core's bus gave (peripheral reads are
// replayed from our core's access hook), and its I/O writes are checked against
// ours. It enters the exception the board chose and leaves it at the branch to
// EXC_RETURN, by the architectural rules. Cycle costs are not compared: the
// reference has none. An access our core faults on (unaligned, say) is not
// made by the reference either: it takes the HardFault entry with the board.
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
        uint64_t instructions;
    };

    std::string stepOnce();
    std::string follow(const Before& b);
    std::string followInstruction(uint32_t pc);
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
};

}  // namespace ref
