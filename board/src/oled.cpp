// OLED display driver and text rendering. The controller is written only, one
// I2C transaction per command byte and per data byte; a pixel change
// read-modify-writes its byte in the shadow and sends that whole byte.
#include "oled.h"

#include "gpio.h"
#include "i2c.h"

// Byte p * 96 + x: page p of visible column x, in the controller's bit layout.
static uint8_t shadowFB[OLED_DISPLAY_WIDTH * OLED_DISPLAY_HEIGHT / 8];

namespace {

constexpr uint8_t OLED_I2C_ADDRESS = 0x78;
constexpr uint8_t OLED_CONTROL_COMMAND = 0x00;
constexpr uint8_t OLED_CONTROL_DATA = 0x40;
// The controller has 132 columns; the panel shows 18 to 113.
constexpr uint8_t OLED_COLUMN_OFFSET = 18;
constexpr uint8_t OLED_CONTROLLER_COLUMNS = 132;
constexpr uint8_t OLED_PAGE_COMMAND = 0xB0;

constexpr uint8_t kInitSequence[] = {
    0x02, 0x12, 0x40, 0x2E, 0x81, 0x32, 0x82, 0x80, 0xA1, 0xA6, 0xA8, 0x3F,
    0xD3, 0x40, 0xAD, 0x8E, 0xC8, 0xD5, 0xF0, 0xD8, 0x05, 0xD9, 0xF1, 0xDA,
    0x12, 0xDB, 0x34, 0x91, 0x3F, 0x3F, 0x3F, 0x3F, 0xAF, 0xA4,
};

constexpr uint8_t font_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

void writeFrame(uint8_t control, uint8_t data, unsigned int len)
{
    I2CMasterBuffer[0] = OLED_I2C_ADDRESS;
    I2CMasterBuffer[1] = control;
    for (unsigned int i = 0; i < len; i++) {
        I2CMasterBuffer[2 + i] = data;
    }
    I2CWriteLength = len + 2;
    I2CReadLength = 0;
    I2CEngine();
}

void writeCommand(uint8_t data) { writeFrame(OLED_CONTROL_COMMAND, data, 1); }

void writeData(uint8_t data) { writeFrame(OLED_CONTROL_DATA, data, 1); }

void writeDataLen(unsigned char data, unsigned int len) { writeFrame(OLED_CONTROL_DATA, data, len); }

void runInitSequence(void)
{
    for (uint8_t command : kInitSequence) {
        writeCommand(command);
    }
}

void fillShadow(uint8_t value)
{
    for (uint8_t& b : shadowFB) {
        b = value;
    }
}

void hLine(uint8_t x0, uint8_t y0, uint8_t x1, oled_color_t color)
{
    if (x0 > x1) {
        const uint8_t t = x0;
        x0 = x1;
        x1 = t;
    }
    for (unsigned int x = x0; x <= x1; x++) {
        oled_putPixel(static_cast<uint8_t>(x), y0, color);
    }
}

void vLine(uint8_t x0, uint8_t y0, uint8_t y1, oled_color_t color)
{
    if (y0 > y1) {
        const uint8_t t = y0;
        y0 = y1;
        y1 = t;
    }
    for (unsigned int y = y0; y <= y1; y++) {
        oled_putPixel(x0, static_cast<uint8_t>(y), color);
    }
}

}  // namespace

extern "C" {

void oled_init(void)
{
    GPIOSetDir(PORT0, 0, 1);
    GPIOSetDir(PORT2, 3, 1);
    GPIOSetValue(PORT2, 3, 1);

    runInitSequence();
    fillShadow(0);

    // The pin goes low only after the controller has had a pause to settle.
    volatile uint32_t i = 0;
    while (i <= 0xFFFE) {
        i = i + 1;
    }
    GPIOSetValue(PORT2, 3, 0);
}

void oled_clearScreen(oled_color_t color)
{
    const uint8_t fill = color == OLED_COLOR_WHITE ? 0xFF : 0x00;
    for (uint8_t page = 0; page < 8; page++) {
        writeCommand(OLED_PAGE_COMMAND + page);
        writeCommand(0x00);
        writeCommand(0x10);
        writeDataLen(fill, OLED_CONTROLLER_COLUMNS);
    }
    fillShadow(fill);
}

void oled_putPixel(uint8_t x, uint8_t y, oled_color_t color)
{
    if (x >= OLED_DISPLAY_WIDTH || y >= OLED_DISPLAY_HEIGHT) {
        return;
    }
    const uint8_t page = y / 8;
    const uint8_t column = x + OLED_COLUMN_OFFSET;
    writeCommand(OLED_PAGE_COMMAND + page);
    writeCommand(column & 0x0F);
    writeCommand(0x10 | (column >> 4));

    const uint8_t mask = static_cast<uint8_t>(1u << (y % 8));
    uint8_t& b = shadowFB[page * OLED_DISPLAY_WIDTH + x];
    if (color != OLED_COLOR_BLACK) {
        b = b | mask;
    } else {
        b = b & static_cast<uint8_t>(~mask);
    }
    writeData(b);
}

// Bresenham in this exact form: an error of 0 steps the minor axis, and the
// line is walked from (x0, y0), so a line and its reverse may differ.
void oled_line(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, oled_color_t color)
{
    int16_t dx = static_cast<int16_t>(x1 - x0);
    int16_t dy = static_cast<int16_t>(y1 - y0);
    if (dx == 0) {
        vLine(x0, y0, y1, color);
        return;
    }
    const int8_t sx = dx > 0 ? 1 : -1;
    if (dy == 0) {
        hLine(x0, y0, x1, color);
        return;
    }
    const int8_t sy = dy > 0 ? 1 : -1;
    dx = static_cast<int16_t>(dx * sx);
    dy = static_cast<int16_t>(dy * sy);
    const int16_t dx2 = static_cast<int16_t>(2 * dx);
    const int16_t dy2 = static_cast<int16_t>(2 * dy);

    if (dx >= dy) {
        int16_t e = static_cast<int16_t>(dy2 - dx);
        while (x0 != x1) {
            oled_putPixel(x0, y0, color);
            x0 = static_cast<uint8_t>(x0 + sx);
            if (e < 0) {
                e = static_cast<int16_t>(e + dy2);
            } else {
                e = static_cast<int16_t>(e + dy2 - dx2);
                y0 = static_cast<uint8_t>(y0 + sy);
            }
        }
    } else {
        int16_t e = static_cast<int16_t>(dx2 - dy);
        while (y0 != y1) {
            oled_putPixel(x0, y0, color);
            y0 = static_cast<uint8_t>(y0 + sy);
            if (e < 0) {
                e = static_cast<int16_t>(e + dx2);
            } else {
                e = static_cast<int16_t>(e + dx2 - dy2);
                x0 = static_cast<uint8_t>(x0 + sx);
            }
        }
    }
    oled_putPixel(x0, y0, color);
}

// A cell may end on the last column (x = 90) but not on the last row: y = 55 is
// the lowest cell drawn.
uint8_t oled_putChar(uint8_t x, uint8_t y, char ch, oled_color_t fb, oled_color_t bg)
{
    if (x > OLED_DISPLAY_WIDTH - 6 || y > OLED_DISPLAY_HEIGHT - 9) {
        return 0;
    }
    uint8_t code = static_cast<uint8_t>(ch);
    if (code < 32 || code >= 128) {
        code = ' ';
    }
    const unsigned char* const glyph = font5x7[code - 32];
    for (uint8_t i = 0; i < 8; i++) {
        for (uint8_t j = 0; j < 6; j++) {
            oled_putPixel(x + j, y + i, (glyph[i] & font_mask[j]) ? fb : bg);
        }
    }
    return 1;
}

void oled_putString(uint8_t x, uint8_t y, char* pStr, oled_color_t fb, oled_color_t bg)
{
    for (; *pStr != '\0'; pStr++) {
        if (*pStr == '\n') {
            x = 0;
            y = y + 8;
        } else if (oled_putChar(x, y, *pStr, fb, bg) == 0) {
            return;
        } else {
            x = x + 6;
        }
    }
}

}
