// The scheduler on the image, from the end of the start-up sequence on.
#include "MotorBoard.h"

#include <map>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kTasks = {"Call_5ms", "Call_25ms", "Call_100ms", "Call_1s", "Call_5s"};
const std::map<std::string, uint32_t> kPeriods = {
    {"Call_5ms", 10}, {"Call_25ms", 25}, {"Call_100ms", 100}, {"Call_1s", 1000}, {"Call_5s", 5000}};

class Scheduler : public ::testing::Test {
protected:
    // Boots from reset to the banner, the last step of the start-up sequence.
    void SetUp() override
    {
        ASSERT_EQ(board.runUntil("vCOMMS_sendBanner", 30).reason, sim::Stop::Symbol);
    }

    uint32_t ticks() { return board.get<uint32_t>("SysTick_cntr"); }

    // Runs until the next task starts; returns its name.
    std::string nextTask(double timeout = 6)
    {
        sim::Stop stop = board.runUntilAny(kTasks, timeout);
        EXPECT_EQ(stop.reason, sim::Stop::Symbol) << stop.text;
        return stop.text;
    }

    // The tick count at each start of every task over `seconds`.
    std::map<std::string, std::vector<uint32_t>> starts(double seconds)
    {
        std::map<std::string, std::vector<uint32_t>> out;
        double end = board.seconds() + seconds;
        while (board.seconds() < end)
            out[nextTask()].push_back(ticks());
        return out;
    }

    sim::Board board{ROTORFW_ELF};
};

TEST_F(Scheduler, FirstPassRunsEveryTaskOnceInTableOrder)
{
    std::vector<std::string> order;
    for (size_t i = 0; i < kTasks.size(); ++i)
        order.push_back(nextTask());
    EXPECT_EQ(order, kTasks);
    EXPECT_EQ(fixture::motor(board, "Enable"), 0u);
}

TEST_F(Scheduler, ALateTaskIsNotMadeUp)
{
    for (int report = 0; report < 2; ++report)
        while (nextTask() != "Call_1s") {
        }
    board.set<uint32_t>("SysTick_cntr", ticks() + 35);
    ASSERT_EQ(nextTask(), "Call_5ms");
    uint32_t late = ticks();
    EXPECT_EQ(board.get<uint32_t>("cnt_5ms"), late + 10) << "re-armed from the counter now";
    std::string next = nextTask();
    EXPECT_NE(next, "Call_5ms") << "no second run in the same pass";
    while (next != "Call_5ms")
        next = nextTask();
    EXPECT_GE(ticks() - late, 10u);
}

// The counter and every due time move to just before the wrap of the counter.
TEST_F(Scheduler, EveryPeriodIsKeptAcrossTheTickWrap)
{
    while (nextTask() != "Call_5s") {
    }
    uint32_t shift = 0xFFFFFFFFu - 2500u - ticks();
    board.set<uint32_t>("SysTick_cntr", ticks() + shift);
    for (const std::string& t : {"cnt_5ms", "cnt_25ms", "cnt_100ms", "cnt_1s", "cnt_5s"})
        board.set<uint32_t>(t, board.get<uint32_t>(t) + shift);

    auto seen = starts(5.5);
    ASSERT_LT(ticks(), 5000u) << "the counter has wrapped";
    for (const auto& [task, at] : seen) {
        SCOPED_TRACE(task);
        uint32_t period = kPeriods.at(task);
        ASSERT_GE(at.size(), 1u);
        EXPECT_GE(at.size(), 5500 / period - 1) << "no period lost";
        for (size_t i = 1; i < at.size(); ++i) {
            uint32_t gap = at[i] - at[i - 1];
            EXPECT_GE(gap, period) << "start " << i;
            EXPECT_LE(gap, period + 3) << "start " << i << ": the loop is never late by more than a report";
        }
    }
}

}  // namespace
