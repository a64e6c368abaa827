// The one bus between the core and every register block.
//
// Blocks are grouped into regions (the address windows the CPU maps as I/O).
// An access inside a region that no block claims, or to an offset a block does
// not know, is stored, read back and reported once, so a missing model is never
// silent. Addresses outside every region and outside memory fault in the core.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Peripheral.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct Access {
    Ticks time;
    uint32_t address;
    uint32_t value;
    bool write;
    std::string block;
    std::string reg;   // register name, or the offset in hex when unknown
};

class Bus {
public:
    struct Region {
        uint32_t base;
        uint32_t size;
    };

    Bus(Clock& clock, Diagnostics& diagnostics) : clock_(clock), diag_(diagnostics) {}

    void addRegion(uint32_t base, uint32_t size) { regions_.push_back({base, size}); }
    // `clockBit`: the SYSAHBCLKCTRL bit that clocks the block, or -1;
    // `resetBit`: the PRESETCTRL bit that releases it from reset, or -1.
    void attach(Peripheral& block, uint32_t base, uint32_t size, int clockBit = -1, int resetBit = -1);

    const std::vector<Region>& regions() const { return regions_; }
    bool isIo(uint32_t address) const;

    // Firmware accesses: traced, clock- and reset-checked, reported. An access to
    // a block whose clock is off is lost: a write does nothing, a read gives 0.
    // A block held in reset ignores writes and reads its reset values.
    // Sub-word accesses act on the containing word.
    uint32_t read(uint32_t address, unsigned size);
    void write(uint32_t address, uint32_t value, unsigned size);

    // Debugger accesses from tests: no trace, no clock check.
    uint32_t peek(uint32_t address);
    void poke(uint32_t address, uint32_t value);

    std::function<bool(int bit)> clockEnabled;   // wired to SYSCON
    std::function<bool(int bit)> heldInReset;    // wired to SYSCON
    // Sees every firmware write first and may change its value; false drops it
    // (tests take one write of the image away with it).
    std::function<bool(uint32_t address, uint32_t& value)> writeFilter;
    std::function<void()> beforeAccess;          // brings the clock up to the CPU

    void serialize(Archive& a) { a(unknown_); }

    void setTracing(bool on) { tracing_ = on; }
    const std::vector<Access>& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }

private:
    struct Attachment {
        Peripheral* block;
        uint32_t base;
        uint32_t size;
        int clockBit;
        int resetBit;
    };

    Attachment* find(uint32_t address);
    uint32_t readWord(uint32_t address, bool debugger);
    void writeWord(uint32_t address, uint32_t value, bool debugger);
    // Reports an access to a block whose clock is off, which the block never sees.
    bool clocked(const Attachment& a, uint32_t address);
    // Reports an access to a block held in reset: true while it is.
    bool inReset(const Attachment& a, uint32_t address);
    std::string describe(const Attachment* a, uint32_t address) const;

    Clock& clock_;
    Diagnostics& diag_;
    std::vector<Region> regions_;
    std::vector<Attachment> blocks_;
    std::map<uint32_t, uint32_t> unknown_;   // stored values of unknown registers
    bool tracing_ = false;
    std::vector<Access> trace_;
};

}  // namespace sim
