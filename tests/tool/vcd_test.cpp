/*
 * Feeds two signals to a VCD writer and compares its entire text output, so any change in header
 * layout or spacing fails the test.
 */
#include "tool/Vcd.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Vcd, DeclaresScopesAndWritesOnlyChanges)
{
    std::ostringstream out;
    sim::tool::Vcd vcd(out);
    int gate = vcd.add("bridge", "H1");
    // Width 3, initial value 5: dumped as b101 at time 0.
    int hall = vcd.add("motor", "hall", 3, 5);
    vcd.change(sim::Clock::fromMicros(1), gate, 1);
    vcd.change(sim::Clock::fromMicros(1), hall, 4);
    // Hall is already 4, so no #2000 stamp may appear.
    vcd.change(sim::Clock::fromMicros(2), hall, 4);
    vcd.change(sim::Clock::fromMicros(3), gate, 0);
    // Expects a closing #5000, 5 µs in nanoseconds, with no values after it.
    vcd.finish(sim::Clock::fromMicros(5));
    EXPECT_EQ(out.str(),
              "$timescale 1ns $end\n"
              "$scope module bridge $end\n$var wire 1 ! H1 $end\n$upscope $end\n"
              "$scope module motor $end\n$var wire 3 \" hall $end\n$upscope $end\n"
              "$enddefinitions $end\n#0\n$dumpvars\n0!\nb101 \"\n$end\n"
              "#1000\n1!\nb100 \"\n"
              "#3000\n0!\n"
              "#5000\n");
}

}  // namespace
