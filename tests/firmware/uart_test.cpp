// The UART driver on the image: set-up order and divisor, polled sending paced
// by the line, and the handler's cases with bytes received through the model.
#include "Board.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUart = 0x40008000;
constexpr uint32_t kRbr = kUart + 0x00, kIer = kUart + 0x04, kFcr = kUart + 0x08, kLsr = kUart + 0x14;
constexpr uint32_t kNvicIser = 0xE000E100;
constexpr uint32_t kNvicIcer = 0xE000E180;
using probe::kUartIrq;
constexpr uint32_t kIerRbr = 0x01, kIerThre = 0x02, kIerRls = 0x04;

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// The accesses of the trace as "W UART LCR=0x83" or "R SYSCON UARTCLKDIV".
std::vector<std::string> accesses(const std::vector<sim::Access>& trace)
{
    std::vector<std::string> out;
    for (const sim::Access& a : trace)
        out.push_back(a.write ? "W " + a.reg + "=" + hex(a.value) : "R " + a.reg);
    return out;
}

size_t count(const std::vector<sim::Access>& trace, const std::string& reg, bool write)
{
    size_t n = 0;
    for (const sim::Access& a : trace)
        n += a.reg == reg && a.write == write;
    return n;
}

class UartDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
        board.holdMainLine(true);
    }

    void init() { board.call("UARTInit", {115200}); }

    sim::Board board{ROTORFW_ELF};
};

TEST_F(UartDriver, InitOrderAndDivisorAt36And48MHz)
{
    struct Case {
        uint32_t coreHz;
        uint32_t dll;
    };
    for (Case c : {Case{36'000'000, 19}, Case{48'000'000, 26}}) {
        SCOPED_TRACE(c.coreHz);
        sim::Board board(ROTORFW_ELF);
        ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
        board.holdMainLine(true);
        board.set<uint32_t>("SystemCoreClock", c.coreHz);
        board.set<uint32_t>("UARTCount", 5);
        board.set<uint8_t>("UARTTxEmpty", 0);
        board.bus().setTracing(true);
        board.call("UARTInit", {115200});

        std::vector<std::string> got = accesses(board.bus().trace());
        const std::vector<std::string> setUp = {
            "W NVIC ICER=0x200000",
            "R IOCON PIO1_6", "W IOCON PIO1_6=0xD0", "R IOCON PIO1_6", "W IOCON PIO1_6=0xD1",
            "R IOCON PIO1_7", "W IOCON PIO1_7=0xD0", "R IOCON PIO1_7", "W IOCON PIO1_7=0xD1",
            "R SYSCON SYSAHBCLKCTRL", "W SYSCON SYSAHBCLKCTRL=0x1105F",
            "W SYSCON UARTCLKDIV=0x1",
            "W UART LCR=0x83",
            "R SYSCON UARTCLKDIV", "R SYSCON SYSAHBCLKDIV",
            "W UART DLM=0x0", "W UART DLL=" + hex(c.dll),
            "W UART LCR=0x3",
            "W UART IIR/FCR=0x7",
        };
        ASSERT_GE(got.size(), setUp.size() + 2);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + setUp.size()), setUp);
        // Then only the line status polls (the receiver is empty), the
        // priority below the port-2 interrupt's, and the enable.
        const std::vector<std::string> tail = {"R NVIC IPR5", "W NVIC IPR5=0x4000", "W NVIC ISER=0x200000"};
        for (size_t i = setUp.size(); i + tail.size() < got.size(); ++i)
            EXPECT_EQ(got[i], "R UART LSR") << "access " << i;
        EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()), tail);

        EXPECT_EQ(board.uart().divisor(), c.dll);
        EXPECT_EQ(board.read32(kIer), 0u) << "no interrupt source enabled";
        EXPECT_TRUE(board.exceptions().enabled(kUartIrq));
        EXPECT_EQ(board.get<uint32_t>("UARTCount"), 0u);
        EXPECT_EQ(board.get<uint8_t>("UARTTxEmpty"), 1u);
        EXPECT_TRUE(board.diagnostics().reports().empty()) << board.diagnostics().reports().front().text;
    }
}

TEST_F(UartDriver, SendOfNothingTouchesNoRegister)
{
    init();
    board.bus().setTracing(true);
    board.call("UARTSend", {board.address("UARTBuffer"), 0});
    EXPECT_TRUE(board.bus().trace().empty());
    board.runFor(0.001);
    EXPECT_TRUE(board.serial().bytes().empty());
}

// The bytes go into the transmit ring and the call returns at once; the
// interrupt refills the FIFO whenever it runs empty, so the line carries the
// frames back to back. A send longer than the ring waits only while it is full.
TEST_F(UartDriver, SendQueuesForTheInterruptAndTheLineRunsBackToBack)
{
    init();
    for (size_t length : {size_t(36), size_t(150)}) {
        SCOPED_TRACE(length);
        board.serial().clear();
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(i * 37 + 1);
        const uint32_t at = (board.address("_ebss") + 7) & ~7u;
        board.writeBytes(at, bytes.data(), bytes.size());
        const sim::Ticks start = board.now();
        board.call("UARTSend", {at, uint32_t(bytes.size())});
        const sim::Ticks returned = board.now();
        const sim::Ticks frame = board.uart().frameTicks();
        EXPECT_EQ(frame, sim::Ticks(60'800)) << "10 bits at 36 MHz / (16 x 19)";
        if (length <= 64)
            EXPECT_LT(returned - start, frame) << "a line that fits the ring is only queued";
        else
            EXPECT_LT(returned - start, (length - 50) * frame) << "waits only while the ring is full";
        board.runFor(0.02);

        const auto& got = board.serial().frames();
        const auto& read = board.serial().bytes();
        ASSERT_EQ(got.size(), bytes.size());
        ASSERT_EQ(read.size(), bytes.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].value, bytes[i]) << "byte " << i;
            EXPECT_EQ(read[i].value, bytes[i]) << "byte " << i;
            EXPECT_FALSE(read[i].framingError) << "2.8 % fast is within what the host samples";
            EXPECT_EQ(got[i].end - got[i].start, frame);
            if (i)
                EXPECT_EQ(got[i].start, got[i - 1].end) << "frame " << i;
        }
        std::printf("UARTSend of %zu bytes returned after %.2f us\n", length,
                    (returned - start) * 1e6 / sim::Clock::kTicksPerSecond);
    }
    EXPECT_NEAR(board.serial().rate(), 36e6 / (16 * 19), 0.01);
    EXPECT_NEAR(board.serial().deviation(), 0.028, 0.0005);
}

// The handler called by name with the UART in a given state; its NVIC line is
// off so the model's interrupt does not take the bytes first.
class UartHandler : public UartDriver {
protected:
    void SetUp() override
    {
        UartDriver::SetUp();
        init();
        board.write32(kNvicIcer, 1u << kUartIrq);
    }

    void enable(uint32_t sources) { board.write32(kIer, sources); }

    void handle()
    {
        board.bus().clearTrace();
        board.bus().setTracing(true);
        board.call("UART_IRQHandler");
        board.bus().setTracing(false);
    }

    size_t rbrReads() { return count(board.bus().trace(), "UART RBR/THR", false); }
    static constexpr uint32_t kRing = 6;   // UART_BUFSIZE
    std::vector<uint8_t> ring()
    {
        std::vector<uint8_t> r(kRing);
        board.readBytes(board.address("UARTBuffer"), r.data(), r.size());
        return r;
    }
};

TEST_F(UartHandler, DataAvailableStoresOneByteAndWrapsTheRing)
{
    enable(kIerRbr);
    board.set<uint32_t>("UARTCount", kRing - 1);
    board.uart().receive('Q');
    board.uart().receive('R');
    handle();
    EXPECT_EQ(board.get<uint8_t>("UARTBuffer", kRing - 1), 'Q');
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 0u);
    EXPECT_EQ(rbrReads(), 1u) << "one byte per entry";
    EXPECT_EQ(board.uart().receiveLevel(), 1u);
}

TEST_F(UartHandler, LineErrorIsRecordedAndItsByteDropped)
{
    enable(kIerRbr | kIerRls);
    // A clean byte on top, a parity error behind it, then an overrun; a frame
    // going out and one waiting clear THRE and TEMT: LSR reads 0x83.
    board.uart().receive('A');
    board.uart().receive('B', sim::Uart::kParityError);
    for (int i = 0; i < 15; ++i)
        board.uart().receive('.');
    board.write32(kRbr, '~');
    board.write32(kRbr, '~');
    const auto before = ring();
    handle();
    EXPECT_EQ(board.get<uint32_t>("UARTStatus"), 0x83u);
    EXPECT_EQ(rbrReads(), 1u);
    EXPECT_EQ(ring(), before);
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 0u);

    // The parity error is now at the top: it replaces the whole record.
    board.set<uint32_t>("UARTStatus", 0x100);
    handle();
    EXPECT_EQ(board.get<uint32_t>("UARTStatus"), uint32_t(0x01 | 0x04 | 0x80)) << "THRE/TEMT still clear";
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 0u);
}

TEST_F(UartHandler, BreakOnTheLineThroughTheInterrupt)
{
    board.write32(kNvicIser, 1u << kUartIrq);
    enable(kIerRbr | kIerRls);
    board.uart().receive('o');
    board.uart().receive('k');
    board.uart().receiveBreak();
    board.runFor(0.001);
    EXPECT_EQ(board.get<uint8_t>("UARTBuffer", 0), 'o');
    EXPECT_EQ(board.get<uint8_t>("UARTBuffer", 1), 'k');
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 2u) << "the break's byte is dropped";
    EXPECT_EQ(board.get<uint32_t>("UARTStatus"), uint32_t(0x01 | 0x08 | 0x10 | 0x80 | 0x60));
    EXPECT_EQ(board.uart().receiveLevel(), 0u);
    EXPECT_FALSE(board.uart().interruptLine());
}

// The serial host's frames on the receive line, sampled by the UART at the
// firmware's 118,421 baud: the handler stores them as sent.
TEST_F(UartHandler, BytesFromTheSerialHostReachTheRing)
{
    board.write32(kNvicIser, 1u << kUartIrq);
    enable(kIerRbr | kIerRls);
    for (char c : std::string("rotor"))
        board.serial().send(uint8_t(c));
    board.runFor(0.001);
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 5u);
    const auto r = ring();
    EXPECT_EQ(std::string(r.begin(), r.begin() + 5), "rotor");
    EXPECT_TRUE(board.diagnostics().reports().empty()) << board.diagnostics().reports().front().text;
}

TEST_F(UartHandler, LineStatusWithoutErrorStoresTheByte)
{
    // The identification says line status, but the error is gone by the time the
    // handler reads LSR (a debugger read between the two clears the overrun):
    // LSR then reads 0x61 and the byte is kept as for data available.
    enable(kIerRls);
    for (int i = 0; i < 17; ++i)
        board.uart().receive(uint8_t('a' + i));
    const sim::Ticks cycle = sim::Clock::kTicksPerSecond / board.coreHz();
    sim::Ticks cleared = 0;
    sim::Clock::Event clear([&] {
        cleared = board.now();
        board.read32(kLsr);
    });
    board.clock().schedule(clear, board.now() + 12 * cycle);   // between the IIR read and the LSR read
    handle();

    const auto& trace = board.bus().trace();
    ASSERT_GE(trace.size(), 2u);
    ASSERT_EQ(trace[0].reg, "UART IIR/FCR");
    ASSERT_EQ(trace[1].reg, "UART LSR");
    ASSERT_LT(trace[0].time, cleared) << "the clearing read must fall between the handler's IIR and LSR reads";
    ASSERT_LE(cleared, trace[1].time);
    EXPECT_EQ(trace[1].value, 0x61u);
    EXPECT_EQ(board.get<uint8_t>("UARTBuffer", 0), 'a');
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 1u);
    EXPECT_EQ(board.get<uint32_t>("UARTStatus"), 0u);
}

TEST_F(UartHandler, CharacterTimeOutSetsBit8AndReadsNothing)
{
    enable(kIerRbr);
    board.write32(kFcr, 0x41);   // a trigger of 4 bytes, so one byte only times out
    board.uart().receive('t');
    board.runFor(5 * 86e-6);
    board.set<uint32_t>("UARTStatus", 0x0E);
    handle();
    EXPECT_EQ(board.get<uint32_t>("UARTStatus"), 0x10Eu);
    EXPECT_EQ(rbrReads(), 0u);
    EXPECT_EQ(board.uart().receiveLevel(), 1u);
}

TEST_F(UartHandler, TransmitEmptyAndNothingPending)
{
    board.set<uint8_t>("UARTTxEmpty", 0);
    handle();   // nothing pending: IIR 0xC1, identification 0
    EXPECT_EQ(board.bus().trace().size(), 1u);
    EXPECT_EQ(board.get<uint8_t>("UARTTxEmpty"), 0u);
    EXPECT_EQ(board.get<uint32_t>("UARTStatus"), 0u);
    EXPECT_EQ(board.get<uint32_t>("UARTCount"), 0u);

    enable(kIerThre);
    handle();
    EXPECT_EQ(board.get<uint8_t>("UARTTxEmpty"), 1u);
}

}  // namespace
