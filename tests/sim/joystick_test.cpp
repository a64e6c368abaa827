// The joystick's contact chatter: seeded, random gaps from a microsecond to a
// millisecond on press and release, and kept by a checkpoint.
#include "board/Joystick.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using sim::Clock;
using sim::Joystick;
using sim::Ticks;

struct Change {
    Ticks at;
    bool level;
    bool operator==(const Change&) const = default;
};

class Chatter : public ::testing::Test {
protected:
    void wire(Joystick& keys, std::vector<Change>& log, Clock& c)
    {
        keys.onLine = [&log, &c](Joystick::Key, bool level) { log.push_back({c.now(), level}); };
    }
    // One press and one release with `bounce` each, 50 ms apart.
    std::vector<Change> pressAndRelease(uint64_t seed, double bounce = 0.005)
    {
        Clock c;
        Joystick keys(c, seed);
        std::vector<Change> log;
        wire(keys, log, c);
        c.runTo(Clock::fromSeconds(0.01));
        keys.press(Joystick::Up, bounce);
        c.runTo(Clock::fromSeconds(0.06));
        keys.release(Joystick::Up, bounce);
        c.runTo(Clock::fromSeconds(0.11));
        return log;
    }
};

TEST_F(Chatter, TheSameSeedGivesTheSameChatter)
{
    EXPECT_EQ(pressAndRelease(7), pressAndRelease(7));
    EXPECT_NE(pressAndRelease(7), pressAndRelease(8));
    EXPECT_EQ(pressAndRelease(7, 0).size(), 2u) << "no bounce: one change each way";
}

// Over many seeds: each change flips the line, the press starts low at once and
// settles low within its bounce time, the release likewise high; the gaps
// reach from a microsecond to a millisecond. Some presses open again sooner
// than a port-2 handler that reads the line after the edge gets to it (1.25 us
// on this board for one that reads it first thing after the event word).
TEST_F(Chatter, RandomGapsFromMicrosecondsToAMillisecondOnPressAndRelease)
{
    const Ticks press = Clock::fromSeconds(0.01), release = Clock::fromSeconds(0.06), bounce = Clock::fromSeconds(0.005);
    Ticks shortest = UINT64_MAX, longest = 0;
    constexpr double kHandlerRead = 1.25;   // us from the edge
    int reopenedBeforeTheRead = 0;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<Change> log = pressAndRelease(seed);
        auto releaseAt = std::find_if(log.begin(), log.end(), [&](const Change& c) { return c.at >= release; });
        ASSERT_NE(releaseAt, log.end());
        ASSERT_GT(releaseAt - log.begin(), 2) << "the press chatters";
        EXPECT_EQ(log.front(), (Change{press, false}));
        EXPECT_EQ(*releaseAt, (Change{release, true}));
        EXPECT_FALSE((releaseAt - 1)->level) << "settled closed";
        EXPECT_LE((releaseAt - 1)->at, press + bounce);
        EXPECT_TRUE(log.back().level) << "settled open";
        EXPECT_LE(log.back().at, release + bounce);
        for (size_t i = 1; i < log.size(); ++i) {
            EXPECT_NE(log[i].level, log[i - 1].level) << "change " << i;
            if (&log[i] == &*releaseAt)
                continue;
            Ticks gap = log[i].at - log[i - 1].at;
            bool settling = i + 1 == log.size() || &log[i + 1] == &*releaseAt;
            if (!settling) {
                shortest = std::min(shortest, gap);
                longest = std::max(longest, gap);
            }
        }
        if (log[1].at - log[0].at < Clock::fromMicros(kHandlerRead))
            ++reopenedBeforeTheRead;
    }
    EXPECT_GE(shortest, Clock::fromMicros(1));
    EXPECT_LT(shortest, Clock::fromMicros(1.1));
    EXPECT_LE(longest, Clock::fromMicros(1000));
    EXPECT_GT(longest, Clock::fromMicros(900));
    std::printf("%d of 200 presses open again within %.2f us\n", reopenedBeforeTheRead, kHandlerRead);
    EXPECT_GE(reopenedBeforeTheRead, 3) << "of 200 presses";
}

TEST_F(Chatter, ACheckpointKeepsTheChatterToComeAndTheGenerator)
{
    Clock c, restored;
    Joystick keys(c, 42), other(restored, 99);
    std::vector<Change> log, otherLog;
    wire(keys, log, c);
    wire(other, otherLog, restored);
    keys.press(Joystick::Centre, 0.005);
    c.runTo(Clock::fromSeconds(0.001));
    sim::Saver saver(c);
    c.serialize(saver);
    keys.serialize(saver);
    sim::Loader loader(restored, saver.bytes());
    restored.serialize(loader);
    other.serialize(loader);
    log.clear();

    for (auto [clock, joystick] : {std::pair{&c, &keys}, std::pair{&restored, &other}}) {
        clock->runTo(Clock::fromSeconds(0.05));
        joystick->release(Joystick::Centre, 0.005);
        clock->runTo(Clock::fromSeconds(0.1));
    }
    EXPECT_GT(log.size(), 4u);
    EXPECT_EQ(otherLog, log);
}

}  // namespace
