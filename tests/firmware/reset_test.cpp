#include "Board.h"

#include <gtest/gtest.h>

TEST(Boot, ReachesMainAt36MHz)
{
    sim::Board board(ROTORFW_ELF);
    sim::Stop stop = board.runUntil("main", 0.1);
    ASSERT_EQ(stop.reason, sim::Stop::Symbol) << stop.text;
    EXPECT_EQ(board.get<uint32_t>("SystemCoreClock"), 36'000'000u);
    EXPECT_EQ(board.coreHz(), 36'000'000u);
}
