// The virtual board as the GDB server sees it.
#pragma once

#include "Target.h"

namespace sim::debug {

// Holds the board by reference, so the board must outlive it. Register numbers index a fixed table
// unchecked: callers keep them from 0 to kRegisterCount - 1.
class BoardTarget : public Target {
public:
    explicit BoardTarget(Board& board) : board_(board) {}

    uint32_t reg(int number) override;
    void setReg(int number, uint32_t value) override;
    bool read(uint32_t address, uint8_t* out, size_t size) override;
    bool write(uint32_t address, const uint8_t* data, size_t size) override;
    // Only stored here: run hands the list to the board for each stretch, and step does not look
    // at it.
    void setBreakpoints(std::vector<uint32_t> addresses) override { breakpoints_ = std::move(addresses); }
    void setWatchpoints(std::vector<Watchpoint> watchpoints) override;
    void attach(bool attached) override { board_.setDebuggerAttached(attached); }
    Halt step() override;
    Halt run(Ticks until, bool resumed) override;

private:
    Halt halt(const Stop& stop, Halt::Kind otherwise) const;

    Board& board_;
    std::vector<uint32_t> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
};

}  // namespace sim::debug
