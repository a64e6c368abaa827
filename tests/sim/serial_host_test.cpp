// The serial host on its own: frames, measured rate and the LF CR lines.
#include "board/SerialHost.h"

#include <gtest/gtest.h>

namespace {

using sim::Clock;
using sim::SerialHost;
using sim::Ticks;

class SerialHostTest : public ::testing::Test {
protected:
    // Frames back to back at `baud`.
    void send(const std::string& text, double baud)
    {
        const Ticks frame = Ticks(10 * double(Clock::kTicksPerSecond) / baud + 0.5);
        for (char c : text) {
            host.frame(uint8_t(c), at, at + frame);
            at += frame;
        }
    }

    Clock clock;
    sim::Diagnostics diag{clock};
    SerialHost host{diag};
    Ticks at = 0;
};

TEST_F(SerialHostTest, MeasuresTheRateAndItsDeviation)
{
    send("x", 36e6 / (16 * 19));
    EXPECT_NEAR(host.rate(), 118'421, 1);
    EXPECT_NEAR(host.deviation(), 0.0280, 0.0001);
    EXPECT_TRUE(host.bytes()[0].readable) << "2.8 % is within what a receiver samples";
    EXPECT_EQ(diag.reports().size(), 0u);
}

TEST_F(SerialHostTest, TooFarOffTheExpectedRateIsUnreadableAndReported)
{
    send("x", 36e6 / (16 * 18));   // 125,000 baud, +8.5 %
    EXPECT_FALSE(host.bytes()[0].readable);
    EXPECT_EQ(diag.count(sim::ReportKind::Board), 1u);
}

TEST_F(SerialHostTest, SplitsLinesAtLfCr)
{
    send("\n\r/**/\n\rRPM\tMV\n\r0\t0\n\rpartial", 115'200);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"", "/**/", "RPM\tMV", "0\t0"}));
    EXPECT_EQ(host.text().size(), 28u);
    EXPECT_EQ(host.bytes().size(), 28u);
    EXPECT_EQ(host.bytes()[1].start, host.bytes()[0].end);
}

TEST_F(SerialHostTest, CrLfIsNotALineEnd)
{
    send("a\r\nb\n\r", 115'200);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"a\r\nb"}));
}

}  // namespace
