// The I2C master engine on the image, against the controller model: the frame
// shapes, each fault the controller can show, and the recovery after them.
#include "display_board.h"

#include <chrono>
#include <cstdio>

namespace {

using display::DisplayBoard;

constexpr uint32_t I2C_NO_DATA = 7, I2C_NACK_ON_ADDRESS = 8, I2C_NACK_ON_DATA = 9, I2C_ARBITRATION_LOST = 10,
                   I2C_TIME_OUT = 11, I2C_OK = 12;
constexpr uint32_t kMaxTimeout = 0x00FFFFFF;

// A device that acknowledges everything and answers reads from a list.
struct ScriptedDevice : sim::I2cDevice {
    std::vector<uint8_t> replies{0x5A};
    size_t next = 0;
    std::vector<uint8_t> written;

    void select(bool) override {}
    bool write(uint8_t byte) override
    {
        written.push_back(byte);
        return true;
    }
    uint8_t read() override { return replies[next++ % replies.size()]; }
};

struct Engine : DisplayBoard {
    ScriptedDevice device;

    Engine()
    {
        board.i2c().attach(device, 0xA0);
        board.i2c().attach(device, 0xA1);
    }

    uint32_t run(const std::vector<uint8_t>& bytes, uint32_t writeLength, uint32_t readLength)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            board.set<uint8_t>("I2CMasterBuffer", bytes[i], i);
        board.set<uint32_t>("I2CWriteLength", writeLength);
        board.set<uint32_t>("I2CReadLength", readLength);
        board.i2c().clearTransactions();
        return call("I2CEngine", {}, 10.0);
    }

    std::string lastTransaction() { return transactions().empty() ? "" : transactions().back(); }
    uint8_t received(size_t i) { return board.get<uint8_t>("I2CSlaveBuffer", i); }
};

TEST(I2cEngine, FrameShapes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t writeLength, readLength;
        uint32_t result;
        const char* frame;
    } cases[] = {
        {"display command", {0x78, 0x00, 0xAF}, 3, 0, I2C_OK, "S 78+ 00+ AF+ P"},
        {"address only", {0xA0}, 1, 0, I2C_NO_DATA, "S A0+ P"},
        {"address only, read length ignored", {0xA0, 0xA1}, 1, 2, I2C_NO_DATA, "S A0+ P"},
        {"write then read two", {0xA0, 0x07, 0xA1}, 2, 2, I2C_OK, "S A0+ 07+ Sr A1+ 11+ 22- P"},
        {"write then read one", {0xA0, 0x07, 0xA1}, 2, 1, I2C_OK, "S A0+ 07+ Sr A1+ 11- P"},
        {"write then read four", {0xA0, 0x07, 0xA1}, 2, 4, I2C_OK, "S A0+ 07+ Sr A1+ 11+ 22+ 33+ 44- P"},
    };
    Engine e;
    e.device.replies = {0x11, 0x22, 0x33, 0x44};
    for (const Case& c : cases) {
        e.device.next = 0;
        EXPECT_EQ(e.run(c.bytes, c.writeLength, c.readLength), c.result) << c.what;
        EXPECT_EQ(e.lastTransaction(), c.frame) << c.what;
        EXPECT_EQ(e.board.get<uint32_t>("I2CMasterState"), c.result) << c.what;
    }
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(e.received(i), e.device.replies[i]);
}

TEST(I2cEngine, TemperatureReadFromTheSensor)
{
    Engine e;
    e.board.lm75().setTemperature(25.5);
    EXPECT_EQ(e.run({0x90, 0x00, 0x91}, 2, 2), I2C_OK);
    EXPECT_EQ(e.lastTransaction(), "S 90+ 00+ Sr 91+ 19+ 80- P");
    EXPECT_EQ(e.received(0), 0x19);
    EXPECT_EQ(e.received(1), 0x80);
}

TEST(I2cEngine, RefusalsEndWithStopAndKeepTheLastReading)
{
    Engine e;
    e.device.replies = {0x19, 0x80};
    ASSERT_EQ(e.run({0xA0, 0x00, 0xA1}, 2, 2), I2C_OK);

    // The display has no read address.
    EXPECT_EQ(e.run({0x78, 0x00, 0x79}, 2, 2), I2C_NACK_ON_ADDRESS);
    EXPECT_EQ(e.lastTransaction(), "S 78+ 00+ Sr 79- P");

    e.board.i2c().setFault(sim::I2cFault::DeviceAbsent);
    EXPECT_EQ(e.run({0xA0, 0x00, 0xA1}, 2, 2), I2C_NACK_ON_ADDRESS);
    EXPECT_EQ(e.lastTransaction(), "S A0- P");
    EXPECT_EQ(e.received(0), 0x19);
    EXPECT_EQ(e.received(1), 0x80);

    e.board.i2c().setFault(sim::I2cFault::DataRefused);
    e.device.written.clear();
    EXPECT_EQ(e.run({0xA0, 0x01, 0x02, 0x03}, 4, 0), I2C_NACK_ON_DATA);
    EXPECT_EQ(e.lastTransaction(), "S A0+ 01- P");
    EXPECT_TRUE(e.device.written.empty());

    e.board.i2c().setFault(sim::I2cFault::None);
    EXPECT_EQ(e.run({0xA0, 0x01, 0x02, 0x03}, 4, 0), I2C_OK);
}

// A bus error leaves the controller deaf to START until software sets STO; the
// handler does so for every status it does not know, so the next transaction
// goes through.
TEST(I2cEngine, BusRecoversAfterBusErrorAndLostArbitration)
{
    struct Case {
        sim::I2cFault fault;
        const char* frame;
    } cases[] = {
        {sim::I2cFault::BusError, "S bus error"},
        {sim::I2cFault::ArbitrationLost, "S arbitration lost"},
    };
    Engine e;
    for (const Case& c : cases) {
        e.board.i2c().setFault(c.fault);
        EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_ARBITRATION_LOST) << c.frame;
        EXPECT_EQ(e.lastTransaction(), c.frame);
        EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_OK) << "after " << c.frame;
        EXPECT_EQ(e.lastTransaction(), "S 78+ 00+ AF+ P") << "after " << c.frame;
    }
    EXPECT_EQ(e.board.diagnostics().count(sim::ReportKind::Board), 0u);
}

// The controller never answers the START: the engine counts its full wait,
// withdraws the START and reports a time-out. The next transaction gets a wait
// of its own instead of failing at its first check.
TEST(I2cEngine, TimeOutThenAFreshWait)
{
    Engine e;
    e.board.i2c().setFault(sim::I2cFault::NoInterrupt);
    auto wall = std::chrono::steady_clock::now();
    double start = e.board.seconds();
    uint64_t cycles = e.board.cycles();
    EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_TIME_OUT);
    std::printf("time-out after %.9f s simulated (%llu cycles), %.2f s wall\n", e.board.seconds() - start,
                (unsigned long long)(e.board.cycles() - cycles),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    EXPECT_EQ(e.board.get<uint32_t>("timeout"), kMaxTimeout);
    // 16,777,215 passes of 18 cycles (LDR 2, CMP 1, BNE not taken 1, LDR 2,
    // CMP 1, BLS taken 3, LDR 2, ADDS 1, STR 2, B 3): 8.39 s at 36 MHz; and
    // 46 cycles of the call around them.
    EXPECT_EQ(e.board.cycles() - cycles, uint64_t(kMaxTimeout) * 18 + 46);
    EXPECT_TRUE(e.transactions().empty());

    e.board.i2c().setFault(sim::I2cFault::None);
    EXPECT_TRUE(e.transactions().empty()) << "the withdrawn START must not go out later";
    EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_OK);
    EXPECT_EQ(e.lastTransaction(), "S 78+ 00+ AF+ P");
}

}  // namespace
