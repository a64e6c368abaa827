// The UART model on its own, with stepped time: rate and frame timing, the
// FIFOs, line status and the interrupt identification.
#include "chip/Uart.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sim::Clock;
using sim::Ticks;
using sim::Uart;

// Offset 0x00 is RBR when read and THR when written, and LCR bit 7 turns offsets 0x00 and 0x04
// into the divisor latch.
constexpr uint32_t RBR = 0x00, THR = 0x00, DLL = 0x00, DLM = 0x04, IER = 0x04, IIR = 0x08, FCR = 0x08, LCR = 0x0C,
                   LSR = 0x14;
constexpr uint32_t kRdr = 0x01, kOe = 0x02, kPe = 0x04, kFe = 0x08, kBi = 0x10, kThre = 0x20, kTemt = 0x40,
                   kRxfe = 0x80;
// IIR with the FIFOs on: none pending, line status, data available, time-out, THR empty.
constexpr uint32_t kNone = 0xC1, kRls = 0xC6, kRda = 0xC4, kCti = 0xCC, kThreId = 0xC2;

struct Frame {
    uint8_t value;
    Ticks start, end;
};

class UartModel : public ::testing::Test {
protected:
    UartModel()
    {
        uart.onTransmit = [this](uint8_t v, Ticks start, Ticks end) { sent.push_back({v, start, end}); };
        uart.onInterrupt = [this](bool high) { line = high; };
    }

    uint32_t read(uint32_t offset) { return *uart.read(offset); }
    void write(uint32_t offset, uint32_t value) { uart.write(offset, value); }

    // The firmware's set-up: 8N1, divisor, FIFOs on and reset.
    void setUp(uint32_t divisor)
    {
        // Bit 7 opens the divisor latch. It must be closed again with 0x03 before THR, RBR or IER
        // are used, or those accesses would reach the divisor. For divisor 0x113, DLM gets 0x01
        // and DLL 0x13.
        write(LCR, 0x83);
        write(DLM, divisor >> 8);
        write(DLL, divisor & 0xFF);
        write(LCR, 0x03);
        write(FCR, 0x07);
    }

    void step(Ticks ticks) { clock.runTo(clock.now() + ticks); }

    Clock clock;
    sim::Diagnostics diag{clock};
    uint32_t pclk = 36'000'000;
    // The lambda returns the present value of `pclk`, so a test changes or stops the UART's clock
    // by assigning the member.
    Uart uart{clock, diag, [this] { return pclk; }};
    std::vector<Frame> sent;
    bool line = false;
};

TEST_F(UartModel, ResetState)
{
    EXPECT_EQ(read(LSR), kThre | kTemt);
    // With the FIFOs off, "none pending" reads 0x01; the two top bits that make it 0xC1 appear
    // once they are on.
    EXPECT_EQ(read(IIR), 0x01u);
    EXPECT_EQ(read(LCR), 0u);
    EXPECT_EQ(read(IER), 0u);
    EXPECT_EQ(uart.divisor(), 1u);
    EXPECT_EQ(read(0x28), 0x10u);
}

TEST_F(UartModel, DivisorLatchSharesOffsetsUnderLcrBit7)
{
    write(LCR, 0x83);
    write(DLL, 0x13);
    write(DLM, 0x01);
    EXPECT_EQ(read(DLL), 0x13u);
    EXPECT_EQ(read(DLM), 0x01u);
    EXPECT_EQ(uart.registerName(0x00), "DLL");
    write(LCR, 0x03);
    EXPECT_EQ(read(IER), 0u) << "DLM write must not reach IER";
    EXPECT_EQ(uart.divisor(), 0x113u);
    EXPECT_EQ(uart.registerName(0x04), "IER");
}

TEST_F(UartModel, RateFromClockAndDivisor)
{
    setUp(19);
    // 36 MHz / (16 x 19) is 118421.05 baud.
    EXPECT_NEAR(uart.baud(), 118'421.05, 0.01);
    EXPECT_EQ(uart.frameTicks(), Ticks(60'800));   // 10 x 16 x 19 clocks of 36 MHz
    pclk = 48'000'000;
    setUp(26);
    EXPECT_NEAR(uart.baud(), 115'384.6, 0.1);
    // A stopped clock has no frame time; the model answers 0 instead of dividing by a zero rate.
    pclk = 0;
    EXPECT_EQ(uart.frameTicks(), 0u);
}

TEST_F(UartModel, ThreAndTemtFollowTheRealFrameTime)
{
    setUp(19);
    const Ticks frame = uart.frameTicks();
    write(THR, 'A');   // straight into the shifter
    ASSERT_EQ(sent.size(), 1u) << "the frame is on the line from its start";
    EXPECT_EQ(sent[0].value, 'A');
    EXPECT_EQ(sent[0].start, clock.now());
    EXPECT_EQ(sent[0].end - sent[0].start, frame);
    // THRE speaks for the FIFO and TEMT for the shifter as well, so with 'A' going out and nothing
    // queued only THRE is set.
    EXPECT_EQ(read(LSR) & (kThre | kTemt), kThre);
    write(THR, 'B');   // waits in the FIFO
    EXPECT_EQ(read(LSR) & (kThre | kTemt), 0u);
    // One tick short of the frame's end, 'B' must still be waiting; the next tick starts it.
    step(frame - 1);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(read(LSR) & kThre, 0u);
    step(1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].value, 'B');
    EXPECT_EQ(sent[1].start, sent[0].end) << "back-to-back frames";
    EXPECT_EQ(read(LSR) & (kThre | kTemt), kThre) << "B moved into the shifter";
    step(frame);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(read(LSR) & (kThre | kTemt), kThre | kTemt);
}

TEST_F(UartModel, TransmitFifoHoldsSixteenAndReportsTheSeventeenth)
{
    setUp(19);
    for (int i = 0; i < 18; ++i)
        write(THR, 'a' + i);   // one in the shifter, sixteen queued, one lost
    // The byte that found no room, 'r', is reported once, and the last one sent is 'q'.
    EXPECT_EQ(diag.count(sim::ReportKind::Board), 1u);
    step(20 * uart.frameTicks());
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent.back().value, 'a' + 16);
}

TEST_F(UartModel, ReceiveFifoAndLineErrors)
{
    setUp(19);
    uart.receive('x');
    uart.receive('y', Uart::kParityError);
    // The mask 0x9F leaves out THRE and TEMT, which stay set while nothing is sent. Bit 7 covers
    // the whole FIFO, but the parity bit shows only once 'y' is the next byte to be read.
    EXPECT_EQ(read(LSR) & 0x9F, kRdr | kRxfe) << "the error is behind the top byte";
    EXPECT_EQ(read(RBR), 'x');
    EXPECT_EQ(read(LSR) & 0x9F, kRdr | kPe | kRxfe);
    EXPECT_EQ(read(LSR) & 0x9F, kRdr) << "an LSR read clears the top byte's error";
    EXPECT_EQ(read(RBR), 'y');
    EXPECT_EQ(read(LSR) & 0x9F, 0u);

    // A break arrives as a zero byte marked with both a framing error and the break flag.
    uart.receiveBreak();
    EXPECT_EQ(read(LSR) & 0x9F, kRdr | kFe | kBi | kRxfe);
    EXPECT_EQ(read(RBR), 0u);
}

TEST_F(UartModel, OverrunLosesTheNewByteAndKeepsTheFifo)
{
    setUp(19);
    // Bytes 0 to 15 fill the FIFO, so the byte with value 16 is the one lost.
    for (int i = 0; i < 17; ++i)
        uart.receive(uint8_t(i));
    EXPECT_EQ(uart.receiveLevel(), 16u);
    EXPECT_EQ(read(LSR) & (kRdr | kOe), kRdr | kOe);
    // The read before this one cleared the overrun flag.
    EXPECT_EQ(read(LSR) & kOe, 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read(RBR), uint32_t(i));
}

TEST_F(UartModel, FifoResetEmptiesTheReceiver)
{
    setUp(19);
    uart.receive('q');
    write(FCR, 0x07);
    EXPECT_EQ(read(LSR) & kRdr, 0u);
}

TEST_F(UartModel, InterruptIdentificationInPriorityOrder)
{
    setUp(19);
    EXPECT_EQ(read(IIR), kNone);
    write(IER, 0x07);
    EXPECT_TRUE(line);
    EXPECT_EQ(read(IIR), kThreId) << "enabling THRE with an empty FIFO";
    EXPECT_EQ(read(IIR), kNone) << "reading IIR acknowledges THRE";
    EXPECT_FALSE(line);

    uart.receive('a');
    EXPECT_EQ(read(IIR), kRda);
    uart.receive('b', Uart::kFramingError);
    EXPECT_EQ(read(IIR), kRda) << "error byte not yet at the top";
    // Taking 'a' brings 'b' and its framing error to the top, where line status outranks data
    // available. Reading LSR then clears the error, and the byte itself is still there to be
    // reported.
    read(RBR);
    EXPECT_EQ(read(IIR), kRls);
    read(LSR);
    EXPECT_EQ(read(IIR), kRda);
    read(RBR);
    EXPECT_EQ(read(IIR), kNone);
    EXPECT_FALSE(line);

    write(THR, 'z');
    EXPECT_EQ(read(IIR), kThreId) << "the FIFO emptied into the shifter";
}

TEST_F(UartModel, TriggerLevelGatesDataAvailable)
{
    setUp(19);
    // The write keeps the FIFOs on and leaves out the reset bits that `setUp` used.
    write(FCR, 0x41);   // trigger at 4 bytes
    write(IER, 0x01);
    for (int i = 0; i < 3; ++i)
        uart.receive('0' + i);
    // Three bytes are below the trigger, and no time has passed that could raise the time-out
    // instead.
    EXPECT_EQ(read(IIR), kNone);
    uart.receive('3');
    EXPECT_EQ(read(IIR), kRda);
    EXPECT_TRUE(line);
}

TEST_F(UartModel, CharacterTimeOutAfterFourFramesOfSilence)
{
    setUp(19);
    write(FCR, 0x41);
    write(IER, 0x01);
    uart.receive('a');
    // Four frames at divisor 19 are 4 x 60800 = 243200 ticks; one tick less must not raise the
    // time-out.
    step(4 * uart.frameTicks() - 1);
    EXPECT_EQ(read(IIR), kNone);
    step(1);
    EXPECT_EQ(read(IIR), kCti);
    EXPECT_TRUE(line);
    read(RBR);
    EXPECT_EQ(read(IIR), kNone) << "reading RBR clears the time-out";
    EXPECT_FALSE(line);
    step(10 * uart.frameTicks());
    EXPECT_EQ(read(IIR), kNone) << "no time-out with an empty FIFO";
}

TEST_F(UartModel, NoClockNoTransmission)
{
    pclk = 0;
    setUp(19);
    write(THR, 'A');
    // At 36 MHz a frame takes about 84 microseconds, so 10 ms would be ample for sending the byte.
    // With no clock it stays queued, which keeps THRE clear, and the model reports it once.
    step(Clock::fromSeconds(0.01));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(read(LSR) & kThre, 0u);
    EXPECT_EQ(diag.count(sim::ReportKind::Board), 1u);
}

}  // namespace
