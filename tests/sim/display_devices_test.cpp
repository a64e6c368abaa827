// The display controller and the temperature sensor as bus devices on their
// own, and the panel picture's round trip.
#include "board/Lm75.h"
#include "board/Oled.h"
#include "board/PanelImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace {

struct OledFrame {
    sim::Oled& oled;
    // Sends one bus write. The first byte is a control byte: 0x00 announces commands, 0x40 data.
    void send(std::initializer_list<uint8_t> bytes)
    {
        oled.select(false);
        for (uint8_t b : bytes)
            oled.write(b);
        oled.deselect();
    }
};

TEST(OledModel, AddressingAndControlBytes)
{
    sim::Clock clock;
    sim::Diagnostics diag{clock};
    sim::Oled oled(diag);
    OledFrame f{oled};
    // The column comes in two halves, 0x05 for the low four bits and 0x11 for the high ones.
    // Visible column 3 is memory column 21, so the panel starts at 18.
    f.send({0x00, 0xB3, 0x05, 0x11});   // page 3, column 0x15 = visible column 3
    EXPECT_EQ(oled.page(), 3);
    EXPECT_EQ(oled.column(), 0x15);
    f.send({0x40, 0x81, 0x01});
    EXPECT_EQ(oled.memory(3, 0x15), 0x81);
    EXPECT_EQ(oled.memory(3, 0x16), 0x01);
    // Bit 0 is a page's top row: page 3 starts at row 24, so 0x81 lights rows 24 and 31. The next
    // byte went one column to the right.
    EXPECT_TRUE(oled.pixel(3, 24));
    EXPECT_TRUE(oled.pixel(3, 31));
    EXPECT_TRUE(oled.pixel(4, 24));
    EXPECT_FALSE(oled.pixel(4, 25));

    // Continuation bit: one command byte, then a new control byte announcing data.
    f.send({0x80, 0xB0, 0xC0, 0x7E});
    EXPECT_EQ(oled.page(), 0);
    // Only the page was changed, so the column goes on at 0x17 after the two data bytes before.
    EXPECT_EQ(oled.memory(0, 0x17), 0x7E);

    // 0x18 and 0x03 make 0x83, the last of 132 columns; the byte after it wraps to column 0 of the
    // same page.
    f.send({0x00, 0x18, 0x03});   // column 131
    f.send({0x40, 0xAA, 0xBB});
    EXPECT_EQ(oled.memory(0, 131), 0xAA);
    EXPECT_EQ(oled.memory(0, 0), 0xBB);

    // 0x81 takes one argument and 0x91 four. Were they not consumed, they would be read as
    // commands, 1 to 4 setting the column.
    f.send({0x00, 0x81, 0x32, 0xA1, 0xC8, 0x91, 1, 2, 3, 4, 0xAF});
    EXPECT_EQ(oled.contrast(), 0x32);
    EXPECT_TRUE(oled.segmentRemap());
    EXPECT_TRUE(oled.comScanReversed());
    EXPECT_EQ(oled.setting(0x91), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(oled.displayOn());
    EXPECT_EQ(diag.reports().size(), 0u);

    f.send({0x00, 0xF0});
    EXPECT_EQ(diag.count(sim::ReportKind::Unimplemented), 1u) << "an unknown command is reported";
}

TEST(OledModel, TextFormAndPictureRoundTrip)
{
    sim::Clock clock;
    sim::Diagnostics diag{clock};
    sim::Oled oled(diag);
    OledFrame f{oled};
    for (uint8_t page = 0; page < 8; ++page) {
        f.send({0x00, uint8_t(0xB0 + page), 0x00, 0x10});
        oled.select(false);
        oled.write(0x40);
        // Fills all 132 columns, also those outside the visible 97. The value is cut to 8 bits, so
        // column 7 of page 0 gets 259 - 256 = 3, and neighbouring columns and pages differ.
        for (int c = 0; c < 132; ++c)
            oled.write(uint8_t(c * 37 + page * 11));
    }
    f.send({0x00, 0xAF});
    std::string text = oled.text();
    // One character for each pixel, 97 columns by 8 pages of 8 rows, with no line breaks.
    ASSERT_EQ(text.size(), 97u * 64u);
    EXPECT_EQ(text[0], oled.pixel(0, 0) ? '#' : '.');
    std::string path = ::testing::TempDir() + "panel.png";
    oled.writePng(path);
    EXPECT_EQ(sim::readPanelPng(path), text);
    std::remove(path.c_str());
    // With the file removed, reading must throw rather than return an empty picture.
    EXPECT_THROW(sim::readPanelPng(path), std::runtime_error);
}

TEST(Lm75Model, ResolutionRangeAndRegisters)
{
    sim::Lm75 sensor;
    auto readTemperature = [&] {
        sensor.select(false);
        sensor.write(0x00);
        sensor.deselect();
        sensor.select(true);
        // Initialised from left to right, so the high byte is read first, in the order the sensor
        // sends it.
        uint8_t msb = sensor.read(), lsb = sensor.read();
        sensor.deselect();
        return std::pair<int, int>(msb, lsb);
    };
    struct Case {
        // The value is rounded to steps of 0.125 and stored from bit 5 up: 23.4567 is 187.65
        // steps, so 188 * 32 = 0x1780, and -0.5 is -4 steps, 0xFF80.
        double celsius;
        int msb, lsb;
    } cases[] = {{25.5, 0x19, 0x80}, {-0.5, 0xFF, 0x80}, {0.0, 0x00, 0x00}, {0.06, 0x00, 0x00},
                 {0.07, 0x00, 0x20}, {-55.0, 0xC9, 0x00}, {125.0, 0x7D, 0x00}, {23.4567, 0x17, 0x80}};
    for (const Case& c : cases) {
        sensor.setTemperature(c.celsius);
        EXPECT_EQ(readTemperature(), std::pair(c.msb, c.lsb)) << c.celsius;
        EXPECT_EQ(readTemperature().second & 0x1F, 0) << "0.125 degree resolution";
    }
    // Both ends of the range, -55 and 125, were accepted above; anything beyond them throws.
    EXPECT_THROW(sensor.setTemperature(125.5), std::out_of_range);
    EXPECT_THROW(sensor.setTemperature(-56.0), std::out_of_range);

    // Over-temperature set-point: pointer 3, two bytes, read back.
    sensor.select(false);
    for (uint8_t b : {0x03, 0x50, 0x80})
        sensor.write(b);
    // Turns to reading with no deselect in between, and the pointer set by the write still selects
    // register 3.
    sensor.select(true);
    EXPECT_EQ(sensor.read(), 0x50);
    EXPECT_EQ(sensor.read(), 0x80);
    EXPECT_EQ(sensor.pointer(), 3);
}

}  // namespace
