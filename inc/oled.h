// OLED display driver of the board's 96 x 64 monochrome panel on I2C: start-up,
// clearing, pixels, lines and 6 x 8 text cells, drawn into a shadow of the
// visible display memory, and the frames that bring the panel up to date from
// it. (0, 0) is the top-left pixel.
#ifndef OLED_H
#define OLED_H

#include <cstdint>

constexpr uint8_t OLED_DISPLAY_WIDTH = 96;
constexpr uint8_t OLED_DISPLAY_HEIGHT = 64;

enum oled_color_t : uint8_t {
    OLED_COLOR_BLACK = 0,
    OLED_COLOR_WHITE = 1,
};

constexpr int FONT_GLYPH_COLUMNS = 5;

struct font_glyph_t {
    unsigned char column[FONT_GLYPH_COLUMNS];
};

extern "C" {

// Glyph g is character code g + 32: its five ink columns, left first, each a
// byte as a display page holds it (bit 0 the top row, bit 7 the descenders).
extern const font_glyph_t font5x7[96];

void oled_init(void);
void oled_clearScreen(oled_color_t color);
// Clears so far: a drawing made before a clear is no longer on the panel.
uint32_t oled_clearCount(void);
void oled_putPixel(uint8_t x, uint8_t y, oled_color_t color);
void oled_line(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, oled_color_t color);
// Returns 0, drawing nothing, when the cell does not fit the screen.
uint8_t oled_putChar(uint8_t x, uint8_t y, char ch, oled_color_t fb, oled_color_t bg);
void oled_putString(uint8_t x, uint8_t y, char* pStr, oled_color_t fb, oled_color_t bg);

// 1 from a change of the shadow until oled_startFrame finds nothing more to
// send; the tick from which its frames are due (a change waits 50 ms for
// others to join it, a failed frame 10 ms before it is tried again).
extern volatile uint8_t oled_unsent;
extern volatile uint32_t oled_sendAt;
// Starts the frame of the first page with changed columns on the bus, when
// the bus is the display's to use; returns 0 when none is due (nothing
// changed, not yet time, or a frame still out).
uint8_t oled_startFrame(void);
// The frame has ended; a failed one leaves its span to be sent again.
void oled_frameDone(uint8_t ok);
// Sends every change at once and waits for it, or for the first failed frame
// (for the start-up, before anything else uses the bus).
void oled_flush(void);
// 1 while a change in columns x0 to x1 of pages page0 to page1 has not reached
// the panel.
uint8_t oled_pending(uint8_t x0, uint8_t x1, uint8_t page0, uint8_t page1);

}

#endif
