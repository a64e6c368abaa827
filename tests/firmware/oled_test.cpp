// The display driver on the image: the I2C frames of a pixel, the clear and the
// start-up list, the shadow, and the exact pixels of Bresenham's lines.
#include "display_board.h"

#include <algorithm>
#include <set>

namespace {

using display::DisplayBoard;
using display::kBlack;
using display::kWhite;
using Pixels = std::vector<std::pair<int, int>>;

// Expected bus text of a one-byte command. Each transaction runs from S to P, and a + marks an
// acknowledged byte, so comparing with this string checks the acknowledgement as well as the
// value.
std::string command(uint8_t byte)
{
    char text[32];
    std::snprintf(text, sizeof text, "S 78+ 00+ %02X+ P", byte);
    return text;
}

// One page's span: page and column commands, each after its own control
// byte, then the span's bytes as one data stream.
std::string frame(int page, int x, const std::vector<uint8_t>& bytes)
{
    // The 96 visible columns sit at 18 to 113 of the controller's memory. x = 95 gives column 113
    // = 0x71, sent as low nibble 0x01 and high nibble 0x17.
    const int column = x + 18;
    char text[64];
    std::snprintf(text, sizeof text, "S 78+ 80+ %02X+ 80+ %02X+ 80+ %02X+ 40+", 0xB0 + page, column & 0x0F,
                  0x10 | column >> 4);
    std::string out = text;
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, " %02X+", b);
        out += text;
    }
    return out + " P";
}

// The driver's private shadowFB: file-local, so its symbol has the internal-linkage prefix.
std::vector<uint8_t> shadow(DisplayBoard& d)
{
    // One byte per column and page, 96 * 8 = 768, with the page's top row in bit 0. Pixel (95, 63)
    // is therefore byte 7 * 96 + 95 = 767, bit 7, the 0x80 expected below.
    std::vector<uint8_t> bytes(768);
    d.board.readBytes(d.board.address("_ZL8shadowFB"), bytes.data(), bytes.size());
    return bytes;
}

TEST(Oled, PixelsChangeTheShadowAndGoOutAsOneFrame)
{
    DisplayBoard d;
    // Called through d.board, the draw only changes the shadow and marks its span. The d.call form
    // used further down is expected to have its frames on the bus when it returns, with no
    // separate flush.
    d.board.call("oled_putPixel", {95, 63, kWhite});
    EXPECT_TRUE(d.transactions().empty()) << "drawing does not wait on the bus";
    EXPECT_EQ(shadow(d)[767], 0x80);
    EXPECT_FALSE(d.board.oled().pixel(95, 63));
    d.call("oled_flush");
    EXPECT_EQ(d.transactions(), (std::vector<std::string>{frame(7, 95, {0x80})}));
    EXPECT_TRUE(d.board.oled().pixel(95, 63));

    d.board.i2c().clearTransactions();
    d.call("oled_putPixel", {0, 0, kWhite});
    EXPECT_EQ(d.transactions(), (std::vector<std::string>{frame(0, 0, {0x01})}));

    // The other pixels of the byte come from the shadow.
    d.board.i2c().clearTransactions();
    d.call("oled_putPixel", {0, 3, kWhite});
    EXPECT_EQ(d.transactions(), (std::vector<std::string>{frame(0, 0, {0x09})}));

    // Pixels of a page between two calls go out together, the span between them included.
    d.board.i2c().clearTransactions();
    // The byte at (0, 0) goes from 0x09 to 0x08, and (3, 1) sets bit 1 of column 3, so page 0
    // sends columns 0 to 3 with two untouched zeros between. Row 9 is bit 1 of page 1 and needs a
    // frame of its own.
    d.board.call("oled_putPixel", {0, 0, kBlack});
    d.board.call("oled_putPixel", {3, 1, kWhite});
    d.board.call("oled_putPixel", {2, 9, kWhite});
    d.call("oled_flush");
    EXPECT_EQ(d.transactions(), (std::vector<std::string>{frame(0, 0, {0x08, 0, 0, 0x02}), frame(1, 2, {0x02})}));

    d.board.i2c().clearTransactions();
    d.call("oled_putPixel", {0, 0, kBlack});
    d.call("oled_putPixel", {3, 1, kWhite});
    EXPECT_TRUE(d.transactions().empty()) << "a pixel that does not change sends nothing";
    EXPECT_EQ(shadow(d)[0], 0x08);
}

TEST(Oled, PixelsOffScreenAreDropped)
{
    DisplayBoard d;
    d.call("oled_putPixel", {10, 10, kWhite});
    std::vector<uint8_t> before = shadow(d);
    d.board.i2c().clearTransactions();
    // Unchecked, (96, 0) would index byte 96, the start of page 1, and (200, 10) byte 296. Both
    // lie inside the shadow, so comparing it whole would show a stray write. (0, 64) would be byte
    // 768, just past its end.
    for (auto [x, y] : Pixels{{96, 0}, {0, 64}, {255, 255}, {200, 10}})
        d.call("oled_putPixel", {uint32_t(x), uint32_t(y), kWhite});
    EXPECT_TRUE(d.transactions().empty());
    EXPECT_EQ(shadow(d), before);
}

TEST(Oled, ClearIsEightFramesOfTheVisibleColumns)
{
    DisplayBoard d;
    d.call("oled_clearScreen", {kWhite});
    std::vector<std::string> expected;
    for (int p = 0; p < 8; ++p)
        expected.push_back(frame(p, 0, std::vector<uint8_t>(96, 0xFF)));
    EXPECT_EQ(d.transactions(), expected);
    // The frames show what was sent; this checks that it landed in columns 18 to 113 of the
    // panel's memory.
    for (int p = 0; p < 8; ++p)
        for (int c = 18; c < 114; ++c)
            ASSERT_EQ(d.board.oled().memory(p, c), 0xFF) << "page " << p << " column " << c;
    std::vector<uint8_t> s = shadow(d);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0xFF; }));

    // A clear marks every page, whatever the shadow held.
    d.board.i2c().clearTransactions();
    d.call("oled_clearScreen", {kWhite});
    EXPECT_EQ(d.transactions().size(), 8u);
}

// A refused frame leaves its span marked: once the bus answers again, the
// next frames bring the panel up to date.
TEST(Oled, AFailedFrameIsSentAgain)
{
    DisplayBoard d;
    d.board.i2c().setFault(sim::I2cFault::DataRefused);
    d.board.call("oled_putPixel", {10, 10, kWhite});
    d.board.call("oled_putPixel", {20, 10, kWhite});
    d.call("oled_flush");
    EXPECT_FALSE(d.board.oled().pixel(10, 10));
    // The arguments are first and last column, then first and last page. Row 10 lies in page 1.
    EXPECT_EQ(d.board.call("oled_pending", {10, 20, 1, 1}), 1u);
    EXPECT_EQ(d.board.call("oled_startFrame"), 0u) << "a pause before the next try";

    d.board.i2c().setFault(sim::I2cFault::None);
    // 11 ms outlasts the pause after the refused frame, so the flush below can send again.
    d.board.runFor(0.011);
    d.board.i2c().clearTransactions();
    d.call("oled_flush");
    // Columns 10 to 20 inclusive make 11 bytes. Row 10 is bit 2 of page 1, hence 0x04 at both ends
    // and zeros between.
    std::vector<uint8_t> span(11, 0);
    span.front() = span.back() = 0x04;
    EXPECT_EQ(d.transactions(), (std::vector<std::string>{frame(1, 10, span)}));
    EXPECT_TRUE(d.board.oled().pixel(10, 10));
    EXPECT_TRUE(d.board.oled().pixel(20, 10));
    EXPECT_EQ(d.board.call("oled_pending", {0, 95, 0, 7}), 0u);
}

TEST(Oled, InitSendsTheStartUpListThenLowersTheResetPinAfterAPause)
{
    DisplayBoard d;
    // Tracing has to be on before oled_init, because the pin's timing is read from the trace
    // afterwards.
    d.board.bus().setTracing(true);
    d.board.call("oled_init");
    d.board.runFor(display::kStopSeconds);
    // Parameters are listed like commands, each in its own transaction: 0x81 is followed by the
    // contrast 0x32, and 0x91 by its four 0x3F bytes.
    const uint8_t list[] = {0x02, 0x12, 0x40, 0x2E, 0x81, 0x32, 0x82, 0x80, 0xA1, 0xA6, 0xA8, 0x3F,
                            0xD3, 0x40, 0xAD, 0x8E, 0xC8, 0xD5, 0xF0, 0xD8, 0x05, 0xD9, 0xF1, 0xDA,
                            0x12, 0xDB, 0x34, 0x91, 0x3F, 0x3F, 0x3F, 0x3F, 0xAF, 0xA4};
    std::vector<std::string> expected;
    for (uint8_t b : list)
        expected.push_back(command(b));
    EXPECT_EQ(d.transactions(), expected);

    const sim::Oled& oled = d.board.oled();
    EXPECT_TRUE(oled.displayOn());
    EXPECT_TRUE(oled.segmentRemap());
    EXPECT_TRUE(oled.comScanReversed());
    EXPECT_EQ(oled.contrast(), 0x32);
    EXPECT_EQ(oled.setting(0x91), (std::vector<uint8_t>{0x3F, 0x3F, 0x3F, 0x3F}));

    // Port 2 pin 3 through its masked-access word: high before the list, low after it and a pause.
    const uint32_t pin = 0x50020000 + 4 * (1 << 3);
    // These keep the time of the last write of each kind. Zero means none was seen: ASSERT_NE
    // catches that for high, and a missing low fails the comparison with lastI2c.
    sim::Ticks high = 0, low = 0, lastI2c = 0;
    for (const sim::Access& a : d.board.bus().trace()) {
        if (a.write && a.address == pin)
            (a.value ? high : low) = a.time;
        if (a.block == "I2C")
            lastI2c = a.time;
    }
    ASSERT_NE(high, 0u);
    EXPECT_LT(high, d.board.bus().trace().front().time + sim::Clock::fromMicros(50));
    EXPECT_GT(low, lastI2c + sim::Clock::fromMicros(1000));
    EXPECT_EQ(d.board.call("oled_pending", {0, 95, 0, 7}), 1u) << "the controller's memory is all to be sent";
}

struct LineCase {
    int x0, y0, x1, y1;
    Pixels lit;
};

TEST(Oled, LinesLightTheBresenhamPixelsFromTheFirstPoint)
{
    // A tie goes towards the end point, so direction matters. From (0, 0) to (4, 2), x = 1 is at y
    // = 0.5 and lights row 1; drawn the other way, the same column lights row 0.
    const LineCase cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {1, 0, 0, 4, {{1, 0}, {1, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {5, 5, 5, 5, {{5, 5}}},
        {7, 6, 7, 2, {{7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}}},
        {6, 3, 2, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
    };
    for (const LineCase& c : cases) {
        // A new board for each case keeps the pixels of earlier lines out of litPixels.
        DisplayBoard d;
        d.call("oled_line", {uint32_t(c.x0), uint32_t(c.y0), uint32_t(c.x1), uint32_t(c.y1), kWhite});
        Pixels sorted = c.lit;
        // litPixels is compared in row order, then by column, whereas the cases may list pixels in
        // drawing order.
        std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        EXPECT_EQ(d.litPixels(), sorted) << "line " << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // Each case stays within rows 0 to 7, which is page 0, so its pixels merge into one span.
        EXPECT_EQ(d.transactions().size(), 1u) << "one page, one frame";
    }
}

TEST(Oled, LinesBeyondTheScreenAreClippedPixelByPixel)
{
    DisplayBoard d;
    // The end point lies off screen, yet the line is still drawn: x = 96 to 100 are dropped and 90
    // to 95 stay lit.
    d.call("oled_line", {90, 60, 100, 60, kWhite});
    EXPECT_EQ(d.litPixels(), (Pixels{{90, 60}, {91, 60}, {92, 60}, {93, 60}, {94, 60}, {95, 60}}));
}

}  // namespace
