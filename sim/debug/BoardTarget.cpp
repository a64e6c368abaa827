/*
 * Translates between the debugger's numbered registers, byte ranges and halt kinds and what the
 * simulated board offers. Memory goes to the board as bytes, while peripheral addresses go through
 * whole-word bus peeks and pokes; a runtime_error from either becomes a false result. step and run
 * move the board and pass its Stop to halt, which looks in the list kept by setWatchpoints for the
 * kind of access that was caught.
 */
#include "BoardTarget.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim::debug {

namespace {

// The target description's registers, as the board names them.
constexpr Reg kBoardRegister[kRegisterCount] = {
    Reg::R0, Reg::R1, Reg::R2,  Reg::R3,  Reg::R4,  Reg::R5, Reg::R6,  Reg::R7,  Reg::R8,      Reg::R9,     Reg::R10,
    Reg::R11, Reg::R12, Reg::SP, Reg::LR, Reg::PC, Reg::XPSR, Reg::MSP, Reg::PSP, Reg::PRIMASK, Reg::CONTROL,
};
constexpr int kPc = 15;

}  // namespace

uint32_t BoardTarget::reg(int number) { return board_.reg(kBoardRegister[number]); }

void BoardTarget::setReg(int number, uint32_t value)
{
    // Bit 0 of a code address only marks Thumb state, so 0x08000101 becomes pc 0x08000100.
    board_.setReg(kBoardRegister[number], number == kPc ? value & ~1u : value);
}

// Peripheral registers are words on the bus: bytes are cut from the words that hold them.
bool BoardTarget::read(uint32_t address, uint8_t* out, size_t size)
{
    try {
        if (!board_.bus().isIo(address)) {
            board_.readBytes(address, out, size);
            return true;
        }
        for (size_t i = 0; i < size; ++i) {
            uint32_t a = address + uint32_t(i);
            // Byte 0x40000006 lies in the word at 0x40000004 and is shifted down by 16 bits.
            out[i] = uint8_t(board_.bus().peek(a & ~3u) >> (8 * (a & 3)));
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool BoardTarget::write(uint32_t address, const uint8_t* data, size_t size)
{
    try {
        if (!board_.bus().isIo(address)) {
            board_.writeBytes(address, data, size);
            return true;
        }
        for (size_t i = 0; i < size;) {
            uint32_t a = address + uint32_t(i), word = a & ~3u;
            // A word covered only in part is read first, so that its other bytes survive. Six
            // bytes at 0x40000002 peek and patch the word at 0x40000000, then fill the one at
            // 0x40000004 without a peek.
            uint32_t v = (a & 3) || size - i < 4 ? board_.bus().peek(word) : 0;
            for (; i < size && (address + i) / 4 == word / 4; ++i)
                v = (v & ~(0xFFu << 8 * ((address + i) & 3))) | uint32_t(data[i]) << 8 * ((address + i) & 3);
            board_.bus().poke(word, v);
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void BoardTarget::setWatchpoints(std::vector<Watchpoint> watchpoints)
{
    // Copied before the move empties the parameter; halt needs the list later.
    watchpoints_ = watchpoints;
    board_.setWatchpoints(std::move(watchpoints));
}

Halt BoardTarget::halt(const Stop& stop, Halt::Kind otherwise) const
{
    switch (stop.reason) {
    case Stop::Symbol: return {Halt::Breakpoint, board_.pc()};
    case Stop::Bkpt: return {Halt::Bkpt, board_.pc()};
    case Stop::DefaultHandler:
    case Stop::Lockup: return {Halt::Fault, board_.pc(), Watchpoint::Write, stop.text};
    case Stop::Watchpoint: {
        uint32_t a = stop.address;
        // The unsigned difference tests both ends at once: an address below the range wraps to a
        // huge number and fails.
        auto w = std::find_if(watchpoints_.begin(), watchpoints_.end(),
                              [a](const Watchpoint& w) { return a - w.address < w.length; });
        return {Halt::Watchpoint, a, w != watchpoints_.end() ? w->kind : Watchpoint::Access, stop.text};
    }
    default: return {otherwise};
    }
}

Halt BoardTarget::step() { return halt(board_.step(), Halt::Stepped); }

Halt BoardTarget::run(Ticks until, bool resumed)
{
    // A stretch that starts on a breakpoint halts before running anything, unless the debugger has
    // just resumed from there; without that exception it could not leave the breakpoint.
    if (!resumed && std::find(breakpoints_.begin(), breakpoints_.end(), board_.pc()) != breakpoints_.end())
        return {Halt::Breakpoint, board_.pc()};
    // Also keeps the subtraction below from going under zero.
    if (until <= board_.now())
        return {Halt::Running};
    return halt(board_.runUntilAddress(breakpoints_, double(until - board_.now()) / Clock::kTicksPerSecond),
                Halt::Running);
}

}  // namespace sim::debug
