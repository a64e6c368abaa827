// Text on the image: the font's layout, character cells at the screen's
// limits, line breaks, and codes outside the font.
#include "display_board.h"

#include <set>

namespace {

using display::DisplayBoard;
using display::kBlack;
using display::kWhite;

// Draws characters and strings through the image's own routines and compares the pixels shown with
// cells built from the font, and the number of frames sent with the pages touched. A glyph is
// eight row bytes, top row first, with the leftmost pixel in bit 7 and five columns of ink; a
// sixth, empty column makes the cell 6 by 8. The later tests rely on that layout, and several
// first paint the solid block 0x7F so that any pixel left unwritten shows.
TEST(Font, LayoutAndTellingGlyphs)
{
    DisplayBoard d;
    const std::map<uint8_t, std::vector<uint8_t>> telling = {
        {0x20, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x30, {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70, 0x00}},
        {0x41, {0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00}},
        {0x2C, {0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x40, 0x80}},
        {0x67, {0x00, 0x00, 0x78, 0x88, 0x88, 0x78, 0x08, 0x70}},
        {0x7F, {0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0x00}},
    };
    for (const auto& [code, rows] : telling)
        EXPECT_EQ(d.glyph(code), rows) << "code " << int(code);

    std::string descenders;
    for (int code = 32; code < 128; ++code) {
        std::vector<uint8_t> rows = d.glyph(uint8_t(code));
        for (uint8_t row : rows)
            EXPECT_EQ(row & 0x07, 0) << "code " << code << " uses the gap or the unused bits";
        if (rows[7])
            descenders += char(code);
        if (code > 32)
            EXPECT_NE(rows, d.glyph(' ')) << "code " << code << " has no ink";
    }
    EXPECT_EQ(descenders, ",;_gjpqy");
}

// The last column that fits is 90, as the cell then covers 90 to 95, and the last row is 55. For x
// = 255, an 8-bit sum with the width would wrap to 5 and seem to fit. A refused cell must return 0
// and send nothing.
TEST(Text, CellsAtTheLimits)
{
    struct Case {
        int x, y;
        bool drawn;
    } cases[] = {{90, 0, true}, {91, 0, false}, {0, 55, true}, {0, 56, false}, {90, 55, true}, {255, 0, false}};
    for (const Case& c : cases) {
        DisplayBoard d;
        uint32_t result = d.call("oled_putChar", {uint32_t(c.x), uint32_t(c.y), 'A', kWhite, kBlack});
        EXPECT_EQ(result, c.drawn ? 1u : 0u) << c.x << "," << c.y;
        // A page is eight rows high, so a cell at row 55 has one row in page 6 and seven in page
        // 7.
        const size_t pages = c.y % 8 ? 2 : 1;
        EXPECT_EQ(d.transactions().size(), c.drawn ? pages : 0u) << "one frame for each page of the cell";
        if (c.drawn)
            EXPECT_EQ(d.region(c.x, c.y, 6, 8), d.cell('A')) << c.x << "," << c.y;
    }
}

TEST(Text, CellsArePaintedWhole)
{
    DisplayBoard d;
    d.call("oled_putChar", {10, 10, 0x7F, kWhite, kBlack});
    d.call("oled_putChar", {10, 10, '.', kWhite, kBlack});
    EXPECT_EQ(d.region(10, 10, 6, 8), d.cell('.'));

    std::string solid;
    for (int row = 0; row < 8; ++row)
        solid += "######\n";
    d.call("oled_putChar", {20, 10, 'A', kWhite, kWhite});
    EXPECT_EQ(d.region(20, 10, 6, 8), solid) << "ink and background of one colour";
}

TEST(Text, CodesOutsideTheFontDrawABlankCell)
{
    DisplayBoard d;
    const std::string blank = d.cell(' ');
    // 0x1F and 0x80 are the codes just outside the font's range of 0x20 to 0x7F.
    for (uint8_t code : {0x01, 0x09, 0x0D, 0x1F, 0x80, 0xA5, 0xFF}) {
        d.call("oled_putChar", {40, 20, 0x7F, kWhite, kBlack});
        d.call("oled_putChar", {40, 20, code, kWhite, kBlack});
        EXPECT_EQ(d.region(40, 20, 6, 8), blank) << "code " << int(code);
    }
    d.call("oled_putChar", {40, 20, 0x7F, kWhite, kBlack});
    EXPECT_EQ(d.region(40, 20, 6, 8), d.cell(0x7F));
}

// Sixteen cells of 6 columns fill 96, so F lands at column 90 and G does not fit. That ends the
// whole string, and the text after the line feed is dropped too.
TEST(Text, StringsStopAtTheFirstCellThatDoesNotFit)
{
    DisplayBoard d;
    d.putString(0, 0, "0123456789ABCDEFG\nnot drawn");
    EXPECT_EQ(d.region(90, 0, 6, 8), d.cell('F'));
    EXPECT_EQ(d.transactions().size(), 1u) << "one page, one frame";
    EXPECT_EQ(d.litPixels().size(), d.ink("0123456789ABCDEF")) << "the 17th character and the next line are not drawn";

    DisplayBoard lines;
    lines.putString(0, 0, "1\n2\n3\n4\n5\n6\n7\n8");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(lines.region(0, 8 * i, 6, 8), lines.cell(uint8_t('1' + i)));
    EXPECT_EQ(lines.transactions().size(), 7u) << "an eighth line at row 56 ends the call";
}

// The new line starts at column 0, not at the string's own column 30, and 8 rows lower, at row 18.
// The pixel count shows that nothing else was drawn.
TEST(Text, LineFeedContinuesAtTheLeftEdge)
{
    DisplayBoard d;
    d.putString(30, 10, "ab\ncd");
    EXPECT_EQ(d.region(30, 10, 6, 8), d.cell('a'));
    EXPECT_EQ(d.region(36, 10, 6, 8), d.cell('b'));
    EXPECT_EQ(d.region(0, 18, 6, 8), d.cell('c'));
    EXPECT_EQ(d.region(6, 18, 6, 8), d.cell('d'));
    EXPECT_EQ(d.litPixels().size(), d.ink("abcd"));
}

}  // namespace
