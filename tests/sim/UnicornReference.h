// Unicorn as the reference Cortex-M0 that our core is checked against.
//
// Unicorn executes the instructions only: it has no cycle costs, does not fault
// on unaligned accesses, and performs neither exception entry nor return for
// M-profile. So the harness enters and leaves exceptions itself, by the same
// architectural rules (8-word frame on the stack in use, 8-byte alignment,
// EXC_RETURN in LR, IPSR, the handler on the main stack), tail-chains and
// takes late arrivals, and stops at a branch to an EXC_RETURN value and at SVC. I/O regions are mapped to
// callbacks, so a lockstep run can feed Unicorn the values our core's bus saw.
//
// Every Unicorn call is checked: a failing one throws std::runtime_error naming
// the call, which fails the test that made it.
#pragma once

#include "cpu/Registers.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ref {

using sim::Reg;

// The registers both cores are compared on, in the order of sim::Reg up to CONTROL.
constexpr int kCompared = int(Reg::CONTROL) + 1;
using Registers = std::array<uint32_t, kCompared>;

std::string regName(Reg r);
// "r1 0x00000001 (ref 0x00000002), xpsr ...": the registers that differ, or "".
std::string differences(const Registers& ours, const Registers& reference);
// The 16-bit or 32-bit Thumb instruction starting with `first`, as halfwords in hex.
std::string halfwordText(uint16_t first, uint16_t second);
// The first data access in which the two lists differ, or "".
std::string accessDifference(const std::vector<sim::DataAccess>& ours, const std::vector<sim::DataAccess>& reference);

class UnicornReference {
public:
    enum class Step {
        Executed,          // one instruction, PC after it
        ExceptionReturn,   // a branch to an EXC_RETURN value (PC holds it): the harness unstacks
        Svc,               // SVC executed, PC after it: the harness takes SVCall or HardFault
        Fault,             // Unicorn refused the instruction; `faultText` says why
    };

    UnicornReference();   // flash at 0, RAM at 0x10000000, both zero
    ~UnicornReference();
    UnicornReference(const UnicornReference&) = delete;
    UnicornReference& operator=(const UnicornReference&) = delete;

    // Reads and writes inside mapped I/O go to these (address, size[, value]).
    std::function<uint32_t(uint32_t, unsigned)> onIoRead;
    std::function<void(uint32_t, unsigned, uint32_t)> onIoWrite;
    void mapIo(uint32_t base, uint32_t size);
    // Sees every data access the reference's instructions make (I/O included;
    // not the exception frames, which the harness writes).
    void recordAccesses(std::function<void(const sim::DataAccess&)> record);

    void writeMemory(uint32_t address, const void* data, size_t size);
    void readMemory(uint32_t address, void* out, size_t size) const;
    uint32_t read32(uint32_t address) const;
    // The first word from `address` on that differs from `ours` (`size` bytes), or "".
    std::string memoryDifference(uint32_t address, const void* ours, size_t size) const;
    // Code was rewritten: forget what Unicorn translated of it.
    void forgetCode(uint32_t begin, uint32_t end);

    uint32_t reg(Reg r) const;
    void setReg(Reg r, uint32_t value);
    Registers registers() const;
    void setRegisters(const Registers& values);

    Step step();
    const std::string& faultText() const { return faultText_; }

    // ARMv6-M exception entry and return, on Unicorn's registers and memory.
    // `handlerDepth`: exceptions already active before this entry.
    void enterException(int exception, size_t handlerDepth);
    // `exception` instead of the one being entered, on its frame.
    void arriveLate(int exception);
    // The EXC_RETURN value the last step branched to.
    uint32_t excReturn() const { return reg(Reg::PC) | 1; }
    void returnFromException();
    // At an exception return: `exception` entered with the frame left stacked.
    void tailChain(int exception);

private:
    static void onInterrupt(uc_engine*, uint32_t intno, void* self);
    static bool onAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    static uint64_t ioRead(uc_engine*, uint64_t offset, unsigned size, void* region);
    static void ioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* region);

    struct Region {
        UnicornReference* self;
        uint32_t base;
    };

    uc_engine* uc_ = nullptr;
    std::vector<Region> regions_;   // reserved up front: Unicorn keeps pointers into it
    std::function<void(const sim::DataAccess&)> record_;
    int interrupt_ = -1;
    uc_err stopError_ = UC_ERR_OK;
    std::string faultText_;

    void enterHandler(int exception);
};

}  // namespace ref
