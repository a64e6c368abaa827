// The live board's keyboard and status line on their own.
#include "live/Screen.h"
#include "live/Terminal.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::live;
using K = KeyPress;

// Checks the key decoder, the panel drawing and the status line as plain functions on strings,
// with no terminal. decodeKeys takes what it understands off the front of a buffer and leaves an
// unfinished escape sequence for the caller to add to. The screen tests compare text, and count
// newlines where the height matters.
TEST(LiveKeys, DecodesArrowsAndLettersAndWaitsForACutSequence)
{
    struct Case {
        std::string bytes;
        std::vector<KeyPress> keys;
        std::string left;
    } cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {K::Up, K::Down, K::Right, K::Left}, ""},
        {"\x1bOA\x1bOD", {K::Up, K::Left}, ""},                  // application cursor mode
        {"\r \n", {K::Centre, K::Centre, K::Centre}, ""},
        {"lLsq", {K::LoadUp, K::LoadDown, K::Snapshot, K::Quit}, ""},
        {"\x03", {K::Quit}, ""},                                  // Ctrl-C, raw
        {"x\x1b[", {}, "\x1b["},                                  // the rest comes with the next read
        {"\x1b", {}, "\x1b"},
        {"\x1b[5~", {}, ""},                                      // page up: nothing
        {"\x1bq", {K::Quit}, ""},                                 // Alt-q: the escape alone is dropped
    };
    for (const Case& c : cases) {
        // decodeKeys changes its argument, so each case works on a copy and then checks what is
        // left in it.
        std::string pending = c.bytes;
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decodeKeys(pending), c.keys);
        EXPECT_EQ(pending, c.left);
    }
    // The sequence is cut after "[": the first call leaves both bytes, and the 'A' added to them
    // completes the arrow.
    std::string pending = "\x1b[";
    decodeKeys(pending);
    pending += "A";
    EXPECT_EQ(decodeKeys(pending), std::vector<KeyPress>{K::Up});
}

TEST(LiveScreen, HalfBlocksPairPixelRows)
{
    // Each row is 96 pixels and a newline, so pixel (x, y) is at y * 97 + x.
    std::string pixels(64 * 97, '.');
    for (int y = 0; y < 64; ++y)
        pixels[size_t(y * 97 + 96)] = '\n';
    pixels[0] = '#';             // (0, 0): upper half of cell 0
    pixels[97 + 1] = '#';        // (1, 1): lower half of cell 1
    pixels[2] = pixels[97 + 2] = '#';
    std::string text = halfBlocks(pixels);
    // Each block character takes three bytes in UTF-8, so three blocks and two blank cells are 9 +
    // 2 bytes.
    EXPECT_EQ(text.substr(0, 9 + 2), "\u2580\u2584\u2588  ");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
}

TEST(LiveScreen, StatusLineSaysTheBoardsState)
{
    Status s{};
    s.sample.time = 23.5;
    s.sample.rpm = 2950;
    s.sample.trueRpm = -2961.4;
    s.sample.sp = 3000;
    s.sample.mv = 1234;
    s.sample.enable = true;
    s.sample.cw = false;
    s.temperature = 31.5;
    s.faults = {"hall-a", "i2c-nack"};
    s.pace = 1;
    EXPECT_EQ(statusLine(s),
              "   23.500 s  2950 rpm (true -2961)  sp 3000  mv 1234  pi      CCW   31.5 C  faults: hall-a,i2c-nack  [x1]");
    s.faults.clear();
    // A pace of 0 means no pacing, and is shown in words instead of as a factor.
    s.pace = 0;
    EXPECT_NE(statusLine(s).find("faults: none  [flat out]"), std::string::npos);
}

TEST(LiveScreen, SerialLinesAreExpandedSoNoCellKeepsAnOldFrame)
{
    sim::Clock clock;
    sim::Diagnostics diagnostics(clock);
    sim::Oled oled(diagnostics);
    Status s{};
    // Tabs go to the next multiple of eight, and the bell must take no cell: "Enabled" ends at
    // column 23, so its tab is one space. Counted as a cell, the bell would push "CW" eight
    // columns on.
    std::string text = screen(oled, s, {"2950\t1234\tEnabled\x07\tCW"}, "");
    EXPECT_NE(text.find("\n  2950    1234    Enabled CW\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32 + 2 + 1 + 1 + 2) << "frame, status, one line, keys, message";
}

}  // namespace
