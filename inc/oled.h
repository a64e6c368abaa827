// OLED display driver of the board's 96 x 64 monochrome panel on I2C: start-up,
// clearing, pixels, lines and 6 x 8 text cells, through a shadow of the visible
// display memory. (0, 0) is the top-left pixel.
#ifndef OLED_H
#define OLED_H

#include <cstdint>

constexpr uint8_t OLED_DISPLAY_WIDTH = 96;
constexpr uint8_t OLED_DISPLAY_HEIGHT = 64;

enum oled_color_t : uint8_t {
    OLED_COLOR_BLACK = 0,
    OLED_COLOR_WHITE = 1,
};

extern "C" {

// Glyph g is character code g + 32; eight row bytes, top row first, bit 7 leftmost.
extern const unsigned char font5x7[96][8];

void oled_init(void);
void oled_clearScreen(oled_color_t color);
void oled_putPixel(uint8_t x, uint8_t y, oled_color_t color);
void oled_line(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, oled_color_t color);
// Returns 0, drawing nothing, when the cell does not fit the screen.
uint8_t oled_putChar(uint8_t x, uint8_t y, char ch, oled_color_t fb, oled_color_t bg);
void oled_putString(uint8_t x, uint8_t y, char* pStr, oled_color_t fb, oled_color_t bg);

}

#endif
