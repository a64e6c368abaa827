// The I2C controller model on its own, with stepped time: the status codes of a
// write and a read in bus order, the bit clock, and the recovery rules.
#include "chip/I2c.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using sim::I2c;

// Steps the I2C controller model through its registers and checks the status code after each bus
// step. The controller raises its interrupt line with SI, waitForSi() moves the clock from event
// to event until then, and clearSi() lets the bus go on. So a test loads DAT and sets the control
// bits for the next step before it clears SI. Control bits are set through CONSET and cleared
// through CONCLR, so one can change without rewriting the others.
constexpr uint32_t CONSET = 0x00, STAT = 0x04, DAT = 0x08, SCLH = 0x10, SCLL = 0x14, CONCLR = 0x18;

struct Echo : sim::I2cDevice {
    std::vector<uint8_t> written;
    // Counts up with each read, so the first two bytes received are 0x40 and 0x41 and a lost or
    // repeated read would show.
    uint8_t next = 0x40;
    void select(bool) override {}
    bool write(uint8_t b) override
    {
        written.push_back(b);
        return true;
    }
    uint8_t read() override { return next++; }
};

struct Controller : ::testing::Test {
    sim::Clock clock;
    sim::Diagnostics diag{clock};
    bool line = false;
    I2c i2c{clock, diag, [] { return 36'000'000u; }, [this](bool high) { line = high; }};
    Echo device;

    Controller()
    {
        // One device answers to both address bytes: 0xA0 with the low bit clear for writing, 0xA1
        // with it set for reading.
        i2c.attach(device, 0xA0);
        i2c.attach(device, 0xA1);
        i2c.write(SCLH, 0x2A);
        i2c.write(SCLL, 0x2A);
        i2c.write(CONSET, I2c::kI2EN);
    }

    // Runs until the controller raises SI, and returns the status then.
    uint32_t waitForSi(double limit = 1e-3)
    {
        sim::Ticks end = clock.now() + sim::Clock::fromSeconds(limit);
        // A line already high ends the wait at once, so an SI left uncleared would return the old
        // status. When no event falls due within the limit, the clock stays at the last one served
        // and the helper itself supplies 0xF8, without reading STAT.
        while (!line && clock.nextEvent() <= end) {
            clock.advanceTo(clock.nextEvent());
            clock.serveDue();
        }
        return line ? *i2c.read(STAT) : 0xF8;
    }

    // Bits in `extra` are cleared in the same write as SI: STA must be gone when the bus resumes,
    // or another START would go out instead of the byte in DAT.
    void clearSi(uint32_t extra = 0) { i2c.write(CONCLR, I2c::kSI | extra); }
};

TEST_F(Controller, WriteThenReadInBusOrderAtTheBitClock)
{
    // High and low times of 0x2A = 42 clocks each make 84 clocks of 36 MHz a bit, about 2.33 us.
    EXPECT_DOUBLE_EQ(i2c.bitSeconds(), 84.0 / 36e6);
    i2c.write(CONSET, I2c::kSTA);
    sim::Ticks started = clock.now();
    EXPECT_EQ(waitForSi(), 0x08u);
    EXPECT_EQ(clock.now() - started, sim::Clock::fromSeconds(i2c.bitSeconds()));

    i2c.write(DAT, 0xA0);
    clearSi(I2c::kSTA);
    sim::Ticks sent = clock.now();
    EXPECT_EQ(waitForSi(), 0x18u);
    EXPECT_EQ(clock.now() - sent, sim::Clock::fromSeconds(9 * i2c.bitSeconds())) << "9 bit clocks a byte";

    i2c.write(DAT, 0x07);
    clearSi();
    EXPECT_EQ(waitForSi(), 0x28u);
    // STA set while SI still holds the bus gives a repeated START, status 0x10, with no STOP
    // between.
    i2c.write(CONSET, I2c::kSTA);
    clearSi();
    EXPECT_EQ(waitForSi(), 0x10u);
    i2c.write(DAT, 0xA1);
    clearSi(I2c::kSTA);
    EXPECT_EQ(waitForSi(), 0x40u);
    // AA decides the answer to the byte about to arrive: set, the byte is acknowledged (0x50);
    // cleared, the next one is not (0x58), which ends the read.
    i2c.write(CONSET, I2c::kAA);
    clearSi();
    EXPECT_EQ(waitForSi(), 0x50u);
    EXPECT_EQ(*i2c.read(DAT), 0x40u);
    clearSi(I2c::kAA);
    EXPECT_EQ(waitForSi(), 0x58u);
    EXPECT_EQ(*i2c.read(DAT), 0x41u);
    i2c.write(CONSET, I2c::kSTO);
    clearSi();
    EXPECT_EQ(waitForSi(), 0xF8u);
    EXPECT_FALSE(i2c.busBusy());
    EXPECT_EQ(*i2c.read(CONSET) & I2c::kSTO, 0u) << "STO clears itself once the STOP is out";
    EXPECT_EQ(i2c.transactions(), (std::vector<std::string>{"S A0+ 07+ Sr A1+ 40+ 41- P"}));
    EXPECT_EQ(device.written, (std::vector<uint8_t>{0x07}));
}

// A long run's log keeps its last transactions, never all of them.
TEST_F(Controller, TheLogKeepsTheLastTransactionsOnly)
{
    for (size_t n = 0; n < 3 * I2c::kLogged + 1; ++n) {
        i2c.write(CONSET, I2c::kSTA);
        ASSERT_EQ(waitForSi(), 0x08u);
        i2c.write(DAT, 0xA0);
        clearSi(I2c::kSTA);
        ASSERT_EQ(waitForSi(), 0x18u);
        i2c.write(DAT, uint8_t(n));
        clearSi();
        ASSERT_EQ(waitForSi(), 0x28u);
        i2c.write(CONSET, I2c::kSTO);
        clearSi();
        ASSERT_EQ(waitForSi(), 0xF8u);
        ASSERT_LE(i2c.transactions().size(), 2 * I2c::kLogged);
    }
    ASSERT_GE(i2c.transactions().size(), I2c::kLogged);
    char last[32];
    // The last n is 3 * kLogged, and it was sent as one byte, so the expected text is cut to 8
    // bits too.
    std::snprintf(last, sizeof last, "S A0+ %02X+ P", unsigned(3 * I2c::kLogged) & 0xFF);
    EXPECT_EQ(i2c.transactions().back(), last);
}

TEST_F(Controller, AbsentAddressIsNotAcknowledged)
{
    i2c.write(CONSET, I2c::kSTA);
    waitForSi();
    i2c.write(DAT, 0x70);
    clearSi(I2c::kSTA);
    EXPECT_EQ(waitForSi(), 0x20u);
    // DAT is loaded ahead of the repeated START and keeps 0xA1 until STA and SI are cleared, which
    // sends it.
    i2c.write(DAT, 0xA1);
    i2c.write(CONSET, I2c::kSTA);
    clearSi();
    waitForSi();
    clearSi(I2c::kSTA);
    // No time has passed since SI was cleared, so the fault is in place before the address is
    // answered.
    i2c.setFault(sim::I2cFault::DeviceAbsent);
    EXPECT_EQ(waitForSi(), 0x48u) << "a read address of an absent device";
}

TEST_F(Controller, BusErrorNeedsStoToRecover)
{
    for (bool withStop : {false, true}) {
        i2c.setFault(sim::I2cFault::BusError);
        i2c.write(CONSET, I2c::kSTA);
        waitForSi();
        i2c.write(DAT, 0xA0);
        clearSi(I2c::kSTA);
        EXPECT_EQ(waitForSi(), 0x00u);
        if (withStop)
            i2c.write(CONSET, I2c::kSTO);
        clearSi();
        i2c.write(CONSET, I2c::kSTA);
        EXPECT_EQ(waitForSi(), withStop ? 0x08u : 0xF8u) << (withStop ? "with STO" : "without STO");
        if (!withStop) {
            EXPECT_EQ(diag.count(sim::ReportKind::Board), 1u);
            i2c.write(CONSET, I2c::kSTO);   // the late STO frees it as well
            EXPECT_EQ(waitForSi(), 0x08u);
        }
        // STA is still set here and is cleared along with SI; otherwise a new START would follow
        // the STOP and the next pass would not begin on an idle bus.
        i2c.write(CONSET, I2c::kSTO);
        clearSi(I2c::kSTA);
        waitForSi();
    }
}

TEST_F(Controller, HungControllerNeverSignalsAndAWithdrawnStartStaysWithdrawn)
{
    i2c.setFault(sim::I2cFault::NoInterrupt);
    i2c.write(CONSET, I2c::kSTA);
    EXPECT_EQ(waitForSi(0.1), 0xF8u);
    EXPECT_FALSE(line);
    // The START is still pending under the fault. Once STA is cleared, lifting the fault must not
    // bring it out late.
    i2c.write(CONCLR, I2c::kSTA);
    i2c.setFault(sim::I2cFault::None);
    EXPECT_EQ(waitForSi(), 0xF8u);
    i2c.write(CONSET, I2c::kSTA);
    EXPECT_EQ(waitForSi(), 0x08u);
}

}  // namespace
