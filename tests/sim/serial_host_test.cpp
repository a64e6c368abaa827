// The serial host on its own: a receiver sampling the line by its own clock
// (rates off its own, framing errors, the measured tolerance), the LF CR
// lines, and its frames to the board's UART.
#include "board/SerialHost.h"
#include "chip/Uart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using sim::Clock;
using sim::SerialHost;
using sim::Ticks;

class SerialHostTest : public ::testing::Test {
protected:
    // Frames back to back at `baud`, each put on the line at its start, as a UART does.
    void send(const std::string& text, double baud, Ticks gap = 0)
    {
        const double frame = 10 * double(Clock::kTicksPerSecond) / baud;
        for (char c : text) {
            Ticks start = Ticks(std::llround(at)), end = Ticks(std::llround(at + frame));
            clock.runTo(start);
            host.frame(uint8_t(c), start, end);
            at += frame + double(gap);
        }
        clock.runTo(Ticks(at) + Clock::fromSeconds(0.001));
    }
    // The text read from a stream sent `percent` off the host's rate.
    std::string read(const std::string& text, double percent, Ticks gap = 0)
    {
        send(text, SerialHost::kNominalBaud * (1 + percent / 100), gap);
        return host.text();
    }

    Clock clock;
    sim::Diagnostics diag{clock};
    SerialHost host{clock, diag};
    double at = 1234;   // off the host's sample grid
};

TEST_F(SerialHostTest, MeasuresTheRateAndItsDeviation)
{
    send("x", 36e6 / (16 * 19));
    EXPECT_NEAR(host.rate(), 118'421, 1);
    EXPECT_NEAR(host.deviation(), 0.0280, 0.0001);
    ASSERT_EQ(host.bytes().size(), 1u);
    EXPECT_EQ(host.bytes()[0].value, 'x');
    EXPECT_FALSE(host.bytes()[0].framingError) << "2.8 % is within what a receiver samples";
    EXPECT_EQ(diag.reports().size(), 0u);
}

// A stream of frames at rates off the host's: 3 % either way reads right; 6 %
// fast puts the stop bit's sample into the next start bit, 6 % slow the eighth
// data bit into the stop bit's sample: framing errors, and the host then falls
// into step with the frames' middle. A lone frame 6 % fast ends on the idle
// line, so the host takes the stop bit for the last data bit and reads a wrong
// byte without noticing.
TEST_F(SerialHostTest, ReadsWhatARealReceiverReads)
{
    const std::string text = "0000";
    struct Case {
        double percent;
        Ticks gap;
        bool clean;
        size_t framingErrors;   // at least
    };
    const Case cases[] = {
        {+3, 0, true, 0},
        {-3, 0, true, 0},
        {+6, 0, false, 1},
        {-6, 0, false, 1},
        {+6, Clock::fromMicros(100), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + " % with gaps of " + std::to_string(c.gap) + " ticks");
        host.clear();
        std::string got = read(text, c.percent, c.gap);
        EXPECT_EQ(got == text, c.clean) << got;
        EXPECT_GE(host.framingErrors(), c.framingErrors);
        EXPECT_EQ(host.framingErrors() > 0, c.framingErrors > 0) << got;
        EXPECT_EQ(host.frames().size(), text.size());
        if (c.gap)
            EXPECT_EQ(got, "\xB0\xB0\xB0\xB0") << "0x30 read with its stop bit as bit 7";
        if (!c.clean && !c.gap)
            EXPECT_NE(got.find(SerialHost::kFramingErrorMark), std::string::npos);
    }
    EXPECT_EQ(diag.count(sim::ReportKind::Board), 1u) << "framing errors reported once";
}

// The widest rate error either way at which a stream of varied bytes reads
// right, in steps of 0.1 %.
TEST_F(SerialHostTest, ToleranceIsThatOfA16xReceiver)
{
    using namespace std::string_literals;
    const std::string text = "U\x00\xFF\x01\x80 rotorfw\n\r0123456789abcdefghijklmnopqrstuvwxyz"s;
    auto clean = [&](double percent) {
        host.clear();
        return read(text, percent) == text && host.framingErrors() == 0;
    };
    double fast = 0, slow = 0;
    while (clean(fast + 0.1))
        fast += 0.1;
    while (clean(-(slow + 0.1)))
        slow += 0.1;
    std::printf("serial host tolerance over a stream of %zu frames: %+.1f %% fast, %+.1f %% slow\n", text.size(),
                fast, -slow);
    // The stop bit's sample lies 9.5 bits and up to a sixteenth after the start
    // edge: it stays in the stop bit up to 10 / 9.5625 - 1 = 4.6 % fast, and
    // after the eighth data bit down to 9 / 9.5 - 1 = -5.3 %.
    EXPECT_NEAR(fast, 4.5, 0.05);
    EXPECT_NEAR(slow, 5.2, 0.05);
}

// The host's samples lie on its own grid of 390.625 ticks: the frame starting
// at tick 1234 is found low at 1562.5, its stop bit sampled 152 samples on,
// at 60937.5, and the byte is read then, not when the frame starts.
TEST_F(SerialHostTest, AByteIsReadAtItsStopBitsSample)
{
    std::vector<Ticks> heard;
    host.onByte = [&](const SerialHost::Byte&) { heard.push_back(clock.now()); };
    host.frame('k', 1234, 1234 + 62'500);
    EXPECT_TRUE(host.bytes().empty());
    clock.runTo(60'937);
    EXPECT_TRUE(host.bytes().empty());
    clock.runTo(60'938);
    ASSERT_EQ(host.bytes().size(), 1u);
    EXPECT_EQ(heard, std::vector<Ticks>{60'938});
    EXPECT_EQ(host.bytes()[0].value, 'k');
    EXPECT_EQ(host.bytes()[0].start, 1562u);
    EXPECT_EQ(host.text(), "k");
}

TEST_F(SerialHostTest, SplitsLinesAtLfCr)
{
    send("\n\r/**/\n\rRPM\tMV\n\r0\t0\n\rpartial", 115'200);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"", "/**/", "RPM\tMV", "0\t0"}));
    EXPECT_EQ(host.text().size(), 28u);
    EXPECT_EQ(host.bytes().size(), 28u);
    EXPECT_EQ(host.frames()[1].start, host.frames()[0].end);
}

TEST_F(SerialHostTest, CrLfIsNotALineEnd)
{
    send("a\r\nb\n\r", 115'200);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"a\r\nb"}));
}

// The host's frames go to the UART's receiver, which samples them at its own
// programmed rate: 36 MHz / (16 x 19) is 2.8 % off the host's and reads right,
// / (16 x 18) is 8.5 % off and gives framing errors.
TEST_F(SerialHostTest, SendsBackToBackAtItsRateToTheUartsReceiver)
{
    uint32_t divisor = 19;
    sim::Uart uart{clock, diag, [] { return 36'000'000u; }};
    constexpr uint32_t LCR = 0x0C, DLL = 0x00, FCR = 0x08, LSR = 0x14, RBR = 0x00;
    constexpr uint32_t kRdr = 0x01, kFe = 0x08;
    std::vector<SerialHost::Frame> sent;
    host.onSend = [&](uint8_t v, Ticks start, Ticks end) {
        sent.push_back({v, start, end});
        uart.receiveLine(v, start, end);
    };
    for (uint32_t d : {19u, 18u}) {
        divisor = d;
        uart.write(LCR, 0x83);
        uart.write(DLL, divisor);
        uart.write(LCR, 0x03);
        uart.write(FCR, 0x07);
        sent.clear();
        Ticks from = clock.now();
        for (char c : std::string("hi!"))
            host.send(uint8_t(c));
        clock.runTo(from + Clock::fromSeconds(0.001));
        ASSERT_EQ(sent.size(), 3u);
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].start, from + i * 62'500) << "10 bits at 115,200 baud, back to back";
            EXPECT_EQ(sent[i].end - sent[i].start, host.frameTicks());
        }
        std::string got;
        uint32_t errors = 0;
        for (uint32_t lsr; (lsr = *uart.read(LSR)) & kRdr;) {
            errors |= lsr & kFe;
            got += char(*uart.read(RBR));
        }
        SCOPED_TRACE(divisor);
        if (divisor == 19) {
            EXPECT_EQ(got, "hi!");
            EXPECT_EQ(errors, 0u);
        } else {
            EXPECT_NE(got, "hi!");
            EXPECT_EQ(errors, kFe);
        }
    }
}

}  // namespace
