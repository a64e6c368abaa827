// The I2C master engine on the image, against the controller model: the frame
// shapes, each fault the controller can show, and the recovery after them.
#include "display_board.h"


namespace {

using display::DisplayBoard;

constexpr uint32_t I2C_NO_DATA = 7, I2C_NACK_ON_ADDRESS = 8, I2C_NACK_ON_DATA = 9, I2C_ARBITRATION_LOST = 10,
                   I2C_TIME_OUT = 11, I2C_OK = 12;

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

constexpr size_t kBuffer = 8;   // I2C_BUFSIZE

struct Engine : DisplayBoard {
    ScriptedDevice device;

    Engine()
    {
        board.i2c().attach(device, 0xA0);
        board.i2c().attach(device, 0xA1);
    }

    uint32_t run(const std::vector<uint8_t>& bytes, uint32_t writeLength, uint32_t readLength)
    {
        // The engine's buffer takes the first bytes, RAM above the data the rest.
        const uint32_t rest = (board.address("_ebss") + 7) & ~7u;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i < kBuffer)
                board.set<uint8_t>("I2CMasterBuffer", bytes[i], i);
            else
                board.writeBytes(rest + uint32_t(i - kBuffer), &bytes[i], 1);
        }
        board.set<uint32_t>("I2CWriteData", rest);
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
        {"write past the buffer", {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11, 0, I2C_OK,
         "S A0+ 01+ 02+ 03+ 04+ 05+ 06+ 07+ 08+ 09+ 0A+ P"},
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

// A bus error leaves the controller deaf to START until software sets STO; for
// every status it does not know the handler sets STO, then disables and
// enables the controller, so the next transaction goes through.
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
        e.board.bus().clearTrace();
        e.board.bus().setTracing(true);
        EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_ARBITRATION_LOST) << c.frame;
        e.board.bus().setTracing(false);
        EXPECT_EQ(e.lastTransaction(), c.frame);
        std::vector<std::string> writes;
        for (const sim::Access& a : e.board.bus().trace())
            if (a.write && a.block == "I2C" && a.reg != "I2C DAT")
                writes.push_back(a.reg + "=" + std::to_string(a.value));
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(writes.end() - 3, writes.end()),
                  (std::vector<std::string>{"I2C CONSET=16", "I2C CONCLR=108", "I2C CONSET=64"}))
            << c.frame << ": STOP, then the controller disabled and enabled";
        EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_OK) << "after " << c.frame;
        EXPECT_EQ(e.lastTransaction(), "S 78+ 00+ AF+ P") << "after " << c.frame;
    }
    EXPECT_EQ(e.board.diagnostics().count(sim::ReportKind::Board), 0u);
}

// The controller never answers the START: the engine waits twice the frame's
// time on the wire, counted in ticks and two ticks more, then sends STOP,
// resets the controller and reports a time-out. The next transaction gets a
// wait of its own.
TEST(I2cEngine, TimeOutScaledWithTheFrameThenAFreshWait)
{
    struct Case {
        uint32_t writeLength;
        double fromMs, toMs;   // 9 bits a byte at 2.33 us, and START and STOP
    } cases[] = {{3, 4, 5}, {50, 6, 7}, {104, 8, 9}};
    Engine e;
    std::vector<uint8_t> frame(104, 0x00);
    frame[0] = 0x78;
    for (const Case& c : cases) {
        e.board.i2c().setFault(sim::I2cFault::NoInterrupt);
        double start = e.board.seconds();
        EXPECT_EQ(e.run(frame, c.writeLength, 0), I2C_TIME_OUT) << c.writeLength;
        double ms = (e.board.seconds() - start) * 1e3;
        EXPECT_GT(ms, c.fromMs) << c.writeLength << " bytes";
        EXPECT_LT(ms, c.toMs) << c.writeLength << " bytes";
        EXPECT_TRUE(e.transactions().empty());

        e.board.i2c().setFault(sim::I2cFault::None);
        EXPECT_TRUE(e.transactions().empty()) << "the withdrawn START must not go out later";
        EXPECT_EQ(e.run({0x78, 0x00, 0xAF}, 3, 0), I2C_OK);
        EXPECT_EQ(e.lastTransaction(), "S 78+ 00+ AF+ P");
    }
}

// Started, the transaction runs from the interrupt while the caller goes on.
TEST(I2cEngine, StartReturnsAtOnce)
{
    Engine e;
    for (uint8_t i = 0; i < 3; ++i)
        e.board.set<uint8_t>("I2CMasterBuffer", std::vector<uint8_t>{0x78, 0x00, 0xAF}[i], i);
    e.board.set<uint32_t>("I2CWriteLength", 3);
    e.board.set<uint32_t>("I2CReadLength", 0);
    double start = e.board.seconds();
    EXPECT_EQ(e.board.call("I2CStart"), 6u);
    EXPECT_EQ(e.board.call("I2CPoll"), 6u) << "busy";
    EXPECT_LT(e.board.seconds() - start, 20e-6);
    e.board.runFor(200e-6);
    EXPECT_EQ(e.board.call("I2CPoll"), I2C_OK);
    EXPECT_EQ(e.lastTransaction(), "S 78+ 00+ AF+ P");
}

}  // namespace
