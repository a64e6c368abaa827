/*
 * Routes each access by address to the attached block that covers it. Firmware reads and writes
 * first run `beforeAccess`, then go as whole words through `readWord` or `writeWord`, which apply
 * the clock and reset checks, the trace and the reports. `peek` and `poke` share those two
 * functions with `debugger` set, which skips all of that. Words no block accepts live in
 * `unknown_`, keyed by word address.
 */
#include "platform/Bus.h"

#include <cstdio>

namespace sim {

void Bus::attach(Peripheral& block, uint32_t base, uint32_t size, int clockBit, int resetBit)
{
    // The bus keeps a pointer to the block, and the block keeps a callback holding `this`, so
    // neither may move or go away while the other is in use.
    blocks_.push_back({&block, base, size, clockBit, resetBit});
    block.onReadOnlyWrite = [this, &block](const std::string& reg) {
        diag_.reportOnce(ReportKind::Unimplemented, block.name() + reg + "ro",
                         block.name() + " " + reg + " is read-only: write ignored");
    };
}

bool Bus::isIo(uint32_t address) const
{
    // The subtraction is unsigned, so one comparison tests both ends. With base 0x40000000,
    // address 0x3FFFFFFF wraps to 0xFFFFFFFF, which is not below the size.
    for (const Region& r : regions_)
        if (address - r.base < r.size)
            return true;
    return false;
}

Bus::Attachment* Bus::find(uint32_t address)
{
    // Where ranges overlap, the block attached first wins.
    for (Attachment& a : blocks_)
        if (address - a.base < a.size)
            return &a;
    return nullptr;
}

std::string Bus::describe(const Attachment* a, uint32_t address) const
{
    if (!a)
        return "address " + hex(address);
    std::string reg = a->block->registerName(address - a->base);
    if (reg.empty()) {
        char off[16];
        // An offset without a name, such as 0x1C, is shown as "+0x01C".
        std::snprintf(off, sizeof off, "+0x%03X", address - a->base);
        reg = off;
    }
    return a->block->name() + " " + reg;
}

bool Bus::clocked(const Attachment& a, uint32_t address)
{
    // A block without a clock bit, or a bus with no `clockEnabled` hook, counts as clocked. The
    // report key holds just the block's name, so each block is reported once, whichever register
    // was touched.
    if (a.clockBit < 0 || !clockEnabled || clockEnabled(a.clockBit))
        return true;
    diag_.reportOnce(ReportKind::ClockOff, a.block->name() + "clk",
                     "access to " + describe(&a, address) + " while its clock is off (SYSAHBCLKCTRL bit " +
                         std::to_string(a.clockBit) + "): lost");
    return false;
}

bool Bus::inReset(const Attachment& a, uint32_t address)
{
    if (a.resetBit < 0 || !heldInReset || !heldInReset(a.resetBit))
        return false;
    diag_.reportOnce(ReportKind::InReset, a.block->name() + "rst",
                     "access to " + describe(&a, address) + " while it is held in reset (PRESETCTRL bit " +
                         std::to_string(a.resetBit) + " is 0): writes lost, reads give reset values");
    return true;
}

uint32_t Bus::readWord(uint32_t address, bool debugger)
{
    Attachment* a = find(address);
    // Tested before the block is asked, so a gated block's `read` never runs and cannot have side
    // effects.
    if (a && !debugger && !clocked(*a, address)) {
        if (tracing_)
            trace_.push_back({clock_.now(), address, 0, false, a->block->name(), describe(a, address)});
        return 0;
    }
    if (a && !debugger)
        inReset(*a, address);   // the block sits at its reset values: the read goes on
    std::optional<uint32_t> value = a ? a->block->read(address - a->base) : std::nullopt;
    if (!value) {
        if (!debugger)
            diag_.reportOnce(ReportKind::UnknownRegister, "r" + hex(address),
                             "read of unmodelled register " + describe(a, address));
        // A word never written is created here as 0.
        value = unknown_[address];
    }
    if (tracing_ && !debugger)
        trace_.push_back({clock_.now(), address, *value, false, a ? a->block->name() : "", describe(a, address)});
    return *value;
}

void Bus::writeWord(uint32_t address, uint32_t value, bool debugger)
{
    // Runs ahead of the trace, so a dropped write leaves no entry and a changed value is traced as
    // changed.
    if (!debugger && writeFilter && !writeFilter(address, value))
        return;
    Attachment* a = find(address);
    // Traced before the checks below, so writes that are then lost still appear in the trace.
    if (tracing_ && !debugger)
        trace_.push_back({clock_.now(), address, value, true, a ? a->block->name() : "", describe(a, address)});
    // The clock is tested first; when it is off, the reset check is not made and just the clock
    // report appears.
    if (a && !debugger && (!clocked(*a, address) || inReset(*a, address)))
        return;
    if (a && a->block->write(address - a->base, value))
        return;
    if (!debugger)
        diag_.reportOnce(ReportKind::UnknownRegister, "w" + hex(address),
                         "write of " + hex(value) + " to unmodelled register " + describe(a, address));
    unknown_[address] = value;
}

uint32_t Bus::read(uint32_t address, unsigned size)
{
    if (beforeAccess)
        beforeAccess();
    unsigned shift = 8 * (address & 3);
    uint32_t word = readWord(address & ~3u, false);
    // A 1-byte read at offset 2 of 0x11223344 shifts by 16 and masks with 0xFF, giving 0x22. Size
    // 4 is handled apart because shifting a 32-bit one by 32 is undefined.
    return size == 4 ? word : (word >> shift) & ((1u << (8 * size)) - 1);
}

void Bus::write(uint32_t address, uint32_t value, unsigned size)
{
    if (beforeAccess)
        beforeAccess();
    if (size != 4)
        diag_.reportOnce(ReportKind::Unimplemented, "sub" + hex(address & ~3u),
                         std::to_string(size) + "-byte write to " + describe(find(address), address & ~3u) +
                             ": taken as a word write with the other bytes 0");
    // A byte 0xAB written at offset 1 goes out as the word 0x0000AB00.
    writeWord(address & ~3u, size == 4 ? value : value << (8 * (address & 3)), false);
}

uint32_t Bus::peek(uint32_t address) { return readWord(address & ~3u, true); }

void Bus::poke(uint32_t address, uint32_t value) { writeWord(address & ~3u, value, true); }

}  // namespace sim
