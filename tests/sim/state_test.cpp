// Board state as bytes: the order of events due in one tick across a restore,
// and a restored count of elements bounded by the bytes that remain.
#include "platform/Clock.h"
#include "platform/State.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::Clock;
using sim::Ticks;

// Two models' events, described in the order a board saves them.
struct TwoModels {
    // Both callbacks hold a reference to `log`, so the string must outlive the events. The words
    // appended show the order in which the events ran.
    explicit TwoModels(std::string& log) : first([&log] { log += "first "; }), second([&log] { log += "second "; }) {}
    // Saver and Loader both come through here, so the events are read back in the order they were
    // written. `first` precedes `second` here while the test arms them the other way round, which
    // tells save order apart from due order.
    void serialize(sim::Archive& a) { a(first)(second); }
    Clock::Event first, second;
};

TEST(State, EventsDueInOneTickKeepTheirOrderAcrossACheckpoint)
{
    std::string log, restoredLog;
    Clock clock;
    TwoModels models(log);
    clock.schedule(models.second, 1000);   // armed before the one saved first
    clock.schedule(models.first, 1000);
    clock.schedule(models.second, 1000);   // moved within its tick: keeps its place
    sim::Saver saver(clock);
    clock.serialize(saver);
    models.serialize(saver);

    Clock restored;
    TwoModels restoredModels(restoredLog);
    sim::Loader loader(restored, saver.bytes());
    // The clock is read before the models because it was saved before them.
    restored.serialize(loader);
    restoredModels.serialize(loader);
    ASSERT_TRUE(loader.atEnd());
    sim::Saver again(restored);
    restored.serialize(again);
    restoredModels.serialize(again);
    EXPECT_EQ(again.bytes(), saver.bytes()) << "a restored clock saves as the one it came from";

    clock.runTo(2000);
    restored.runTo(2000);
    EXPECT_EQ(log, "second first ");
    EXPECT_EQ(restoredLog, log);

    Clock::Event later([&restoredLog] { restoredLog += "later "; });
    restored.schedule(later, 3000);
    restored.schedule(restoredModels.first, 3000);
    restored.runTo(3000);
    EXPECT_EQ(restoredLog, "second first later first ") << "armings after a restore come after the restored ones";
}

TEST(State, ARestoredCountIsBoundedByTheBytesThatRemain)
{
    Clock clock;
    std::vector<uint32_t> values = {1, 2, 3};
    sim::Saver saver(clock);
    saver(values);
    std::vector<uint8_t> bytes = saver.bytes();
    // The count fills the first eight bytes, and three uint32_t values leave 12 bytes after it. So
    // 13 is the smallest count that even one-byte characters cannot meet. The huge counts must be
    // refused before memory is requested, since a failed allocation would not throw
    // std::runtime_error.
    for (uint64_t claimed : {uint64_t(13), uint64_t(1) << 40, ~uint64_t(0)}) {
        SCOPED_TRACE(claimed);
        std::memcpy(bytes.data(), &claimed, sizeof claimed);
        sim::Loader loader(clock, bytes);
        std::vector<uint32_t> restored;
        std::string text;
        EXPECT_THROW(loader(restored), std::runtime_error);
        sim::Loader again(clock, bytes);
        EXPECT_THROW(again(text), std::runtime_error);
    }
}

TEST(State, ARestoredIndexOutsideItsTableIsRefused)
{
    Clock clock;
    // For a table of four, 0 and 3 are the ends of the accepted range and 4 is the first index
    // past it.
    for (int saved : {0, 3, 4, -1, 1 << 30}) {
        SCOPED_TRACE(saved);
        sim::Saver saver(clock);
        saver(saved);
        sim::Loader loader(clock, saver.bytes());
        int restored = 0;
        if (saved >= 0 && saved < 4)
            EXPECT_NO_THROW(loader.index(restored, 4));
        else
            EXPECT_THROW(loader.index(restored, 4), std::runtime_error);
    }
}

}  // namespace
