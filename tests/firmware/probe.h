// Helpers for tests that drive the image like a debugger would.
#pragma once

#include "Board.h"

#include <gtest/gtest.h>

#include <string>

namespace probe {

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
