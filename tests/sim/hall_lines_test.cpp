// The Hall harness between the motor and the port pins: what each fault puts
// on the lines, which fault wins, and that a checkpoint carries a fault that
// is still on.
#include "board/HallLines.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using sim::Clock;
using sim::HallLines;
using sim::Ticks;

struct Harness : ::testing::Test {
    Clock clock;
    HallLines hall{clock};
    std::vector<std::pair<Ticks, int>> changes;   // time, line * 2 + level

    Harness()
    {
        hall.onLine = [this](int line, bool level) { changes.push_back({clock.now(), line * 2 + level}); };
    }
    void runFor(double seconds) { clock.runTo(clock.now() + Clock::fromSeconds(seconds)); }
    int pattern() const { return hall.level(0) | hall.level(1) << 1 | hall.level(2) << 2; }
    void sensors(int p)
    {
        for (int line = 0; line < 3; ++line)
            hall.sense(line, p >> line & 1);
    }
};

TEST_F(Harness, HeldLinesIgnoreTheirSensorUntilFreed)
{
    struct Case {
        HallLines::Hold hold;
        int sensorsThen, shown;
    } cases[] = {
        {HallLines::High, 0b000, 0b001},
        {HallLines::Low, 0b111, 0b110},
        {HallLines::Free, 0b101, 0b101},
    };
    for (const Case& c : cases) {
        sensors(0b010);
        hall.hold(0, c.hold);
        sensors(c.sensorsThen);
        EXPECT_EQ(pattern(), c.shown) << "hold " << int(c.hold);
        hall.hold(0, HallLines::Free);
        EXPECT_EQ(pattern(), c.sensorsThen) << "freed: the sensor's level again";
    }
}

TEST_F(Harness, AStuckLineKeepsTheLevelItHad)
{
    sensors(0b011);
    // Sticking holds a line at its present level: B is high in 0b011, so it stays up when 0b101
    // lowers its sensor, and held() then reports High.
    hall.stick(1);
    sensors(0b101);
    EXPECT_EQ(pattern(), 0b111);
    EXPECT_EQ(hall.held(1), HallLines::High);
}

TEST_F(Harness, AForcedPatternOutranksHeldLinesForItsTime)
{
    sensors(0b101);
    hall.hold(2, HallLines::Low);
    hall.force(7, 0.002);
    EXPECT_EQ(pattern(), 7);
    runFor(0.0019);
    // At 1.9 of 2 ms the new sensor levels are taken in but stay hidden. At 2.1 ms they show, with
    // bit 2 of 0b110 held low.
    sensors(0b110);
    EXPECT_EQ(pattern(), 7);
    runFor(0.0002);
    EXPECT_EQ(pattern(), 0b010) << "the sensors again, line C still held low";
    EXPECT_THROW(hall.force(8, 1), std::invalid_argument);
}

TEST_F(Harness, APulseTrainInvertsTheTrueLevelAtItsRate)
{
    sensors(0b001);
    // Drops the change logged for raising A, so index 0 is the first pulse's falling edge. The
    // clock still stands at 0, which lets the loop below compare absolute times.
    changes.clear();
    // 100 kHz is a 10 us period, so 100 us holds ten pulses, starting at 0, 10, ... 90 us.
    hall.pulse(0, 100e3, 1e-6, 100e-6);
    runFor(200e-6);
    ASSERT_EQ(changes.size(), 20u) << "ten pulses, each down and up again";
    for (size_t i = 0; i < changes.size(); i += 2) {
        EXPECT_EQ(changes[i].first, Clock::fromMicros(10.0 * double(i / 2)));
        EXPECT_EQ(changes[i].second, 0) << "A low";
        EXPECT_EQ(changes[i + 1].first - changes[i].first, Clock::fromMicros(1));
    }
    EXPECT_TRUE(hall.level(0));
    EXPECT_THROW(hall.pulse(1, 100e3, 10e-6, 1), std::invalid_argument) << "width of a whole period";
}

TEST_F(Harness, APulseFollowsTheSensorBeneathIt)
{
    sensors(0b000);
    hall.pulse(1, 1e3, 100e-6, 1);
    EXPECT_TRUE(hall.level(1)) << "in a pulse: the inverse of low";
    // No time has passed, so the first 100 us pulse is still on and its inverse follows the sensor
    // at once.
    hall.sense(1, true);
    EXPECT_FALSE(hall.level(1));
    hall.hold(1, HallLines::High);
    EXPECT_TRUE(hall.level(1)) << "a held line outranks the pulses";
}

TEST_F(Harness, ACheckpointCarriesTheFaultsStillOn)
{
    sensors(0b011);
    hall.hold(2, HallLines::High);
    hall.pulse(0, 50e3, 1e-6, 1e-3);
    hall.force(0, 0.5);
    runFor(5e-6);
    sim::Saver saver(clock);
    clock.serialize(saver);
    hall.serialize(saver);
    std::vector<std::string> before = hall.faults();

    Clock other;
    HallLines copy{other};
    sim::Loader loader(other, saver.bytes());
    // Loading follows the order of saving, clock first.
    other.serialize(loader);
    copy.serialize(loader);
    EXPECT_EQ(copy.faults(), before);
    EXPECT_EQ(before, (std::vector<std::string>{"hall pattern 0", "hall-a pulses", "hall-c high"}));
    // 0.6 s outlasts the 1 ms pulse train and the 0.5 s pattern, while the hold has no end.
    // Sensors 0b011 with C held high then give 0b111.
    other.runTo(other.now() + Clock::fromSeconds(0.6));
    EXPECT_EQ(copy.faults(), std::vector<std::string>{"hall-c high"});
    EXPECT_EQ(copy.level(0) | copy.level(1) << 1 | copy.level(2) << 2, 0b111);
}

}  // namespace
