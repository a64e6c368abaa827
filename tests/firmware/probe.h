// Helpers for tests that drive the image like a debugger would.
#pragma once

#include "Board.h"

#include <gtest/gtest.h>

#include <string>

namespace probe {

// The core's and the chip's registers the tests reach by address, and the RAM
// they write code and data into.
constexpr uint32_t kSysTickCtrl = 0xE000E010, kSysTickLoad = 0xE000E014, kSysTickVal = 0xE000E018;
constexpr uint32_t kIcsr = 0xE000ED04, kPendSvSet = 1u << 28, kShp1 = 0xE000ED20;
constexpr uint32_t kSyscon = 0x40048000;
constexpr int32_t kUartIrq = 21;
constexpr uint32_t kCode = 0x10001000, kData = 0x10001800;

// A board that has run from reset to main, with the main line held there so
// that tests drive the firmware by calls while its interrupts run.
inline void bootToMain(sim::Board& board)
{
    sim::Stop stop = board.runUntil("main", 0.1);
    ASSERT_EQ(stop.reason, sim::Stop::Symbol) << stop.text;
    board.holdMainLine(true);
}

// Rewrites the one literal-pool word of `function` that holds `from`.
inline void patchLiteral(sim::Board& board, const std::string& function, uint32_t from, uint32_t to)
{
    sim::Symbol fn = board.image().symbol(function);
    uint32_t found = 0;
    int hits = 0;
    for (uint32_t a = (fn.address + 3) & ~3u; a < fn.address + fn.size; a += 4)
        if (board.read32(a) == from) {
            found = a;
            ++hits;
        }
    ASSERT_EQ(hits, 1) << function << " should hold 0x" << std::hex << from << " once";
    board.write32(found, to);
}

}  // namespace probe
