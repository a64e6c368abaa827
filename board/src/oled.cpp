// OLED display driver and text rendering. Drawing changes only the shadow of
// the display memory and marks, per page, the span of columns that changed;
// the controller is brought up to date from the shadow one frame per changed
// span (its page and column commands, then the span's bytes as one data
// stream), so that no drawing call waits on the bus.
#include "oled.h"

#include "application.h"
#include "gpio.h"
#include "i2c.h"

// Byte p * 96 + x: page p of visible column x, in the controller's bit layout.
static uint8_t shadowFB[OLED_DISPLAY_WIDTH * OLED_DISPLAY_HEIGHT / 8];

namespace {

constexpr uint8_t OLED_PAGES = OLED_DISPLAY_HEIGHT / 8;
constexpr uint8_t OLED_I2C_ADDRESS = 0x78;
constexpr uint8_t OLED_CONTROL_COMMAND = 0x00;
constexpr uint8_t OLED_CONTROL_DATA = 0x40;
// Control byte bit 7: one byte follows, then another control byte.
constexpr uint8_t OLED_CONTROL_SINGLE = 0x80;
// The controller has 132 columns; the panel shows 18 to 113.
constexpr uint8_t OLED_COLUMN_OFFSET = 18;
constexpr uint8_t OLED_PAGE_COMMAND = 0xB0;
constexpr uint8_t OLED_COLUMN_HIGH_COMMAND = 0x10;
constexpr uint8_t OLED_LOW_NIBBLE = 0x0F;
// Address, three commands each after its control byte, the data control byte.
constexpr uint32_t OLED_FRAME_HEADER = 8;
static_assert(OLED_FRAME_HEADER == I2C_BUFSIZE);
// Changes wait this long before they are sent, so that the graph's points of
// a few calls share one frame per page instead of a frame each.
constexpr uint32_t OLED_BATCH_TICKS = 50;
// Ticks before a failed frame is tried again, so that a bus that does not
// answer is not kept busy.
constexpr uint32_t OLED_RETRY_TICKS = 10;
constexpr uint8_t OLED_NO_PAGE = 0xFF;

constexpr uint8_t kInitSequence[] = {
    0x02, 0x12, 0x40, 0x2E, 0x81, 0x32, 0x82, 0x80, 0xA1, 0xA6, 0xA8, 0x3F,
    0xD3, 0x40, 0xAD, 0x8E, 0xC8, 0xD5, 0xF0, 0xD8, 0x05, 0xD9, 0xF1, 0xDA,
    0x12, 0xDB, 0x34, 0x91, 0x3F, 0x3F, 0x3F, 0x3F, 0xAF, 0xA4,
};

// Per page, the changed columns not yet sent: from dirtyFrom to dirtyTo,
// exclusive; none while dirtyFrom >= dirtyTo.
uint8_t dirtyFrom[OLED_PAGES];
uint8_t dirtyTo[OLED_PAGES];
// The span of the frame on the bus.
uint8_t sendingPage = OLED_NO_PAGE;
uint8_t sendingFrom, sendingTo;
uint32_t clears;

void markSpan(uint8_t page, uint8_t from, uint8_t to)
{
    if (oled_unsent == 0) {
        oled_sendAt = SysTick_cntr + OLED_BATCH_TICKS;
        oled_unsent = 1;
    }
    if (dirtyFrom[page] >= dirtyTo[page]) {
        dirtyFrom[page] = from;
        dirtyTo[page] = to;
        return;
    }
    if (from < dirtyFrom[page]) {
        dirtyFrom[page] = from;
    }
    if (to > dirtyTo[page]) {
        dirtyTo[page] = to;
    }
}

void markAll(void)
{
    for (uint8_t page = 0; page < OLED_PAGES; page++) {
        markSpan(page, 0, OLED_DISPLAY_WIDTH);
    }
}

// Stores a shadow byte; a byte that changes is marked for sending.
void store(uint8_t page, uint8_t x, uint8_t value)
{
    uint8_t& b = shadowFB[page * OLED_DISPLAY_WIDTH + x];
    if (b != value) {
        b = value;
        markSpan(page, x, static_cast<uint8_t>(x + 1));
    }
}

// Rows y to y + 7 of column x get the bits of `column`, bit 0 at row y.
void storeColumn(uint8_t x, uint8_t y, uint8_t column)
{
    const uint8_t page = y / 8;
    const uint8_t shift = y % 8;
    const uint8_t* const b = &shadowFB[page * OLED_DISPLAY_WIDTH + x];
    const uint8_t lowMask = static_cast<uint8_t>(0xFF << shift);
    store(page, x, static_cast<uint8_t>((b[0] & ~lowMask) | (column << shift)));
    if (shift != 0) {
        const uint8_t highMask = static_cast<uint8_t>(0xFF >> (8 - shift));
        store(page + 1, x,
              static_cast<uint8_t>((b[OLED_DISPLAY_WIDTH] & ~highMask) | (column >> (8 - shift))));
    }
}

void writeCommand(uint8_t data)
{
    I2CMasterBuffer[0] = OLED_I2C_ADDRESS;
    I2CMasterBuffer[1] = OLED_CONTROL_COMMAND;
    I2CMasterBuffer[2] = data;
    I2CWriteLength = 3;
    I2CReadLength = 0;
    I2CEngine();
}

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

// The frame of one page's span: page and column commands, then the bytes.
void buildFrame(uint8_t page, uint8_t from, uint8_t to)
{
    const uint8_t column = from + OLED_COLUMN_OFFSET;
    I2CMasterBuffer[0] = OLED_I2C_ADDRESS;
    I2CMasterBuffer[1] = OLED_CONTROL_SINGLE | OLED_CONTROL_COMMAND;
    I2CMasterBuffer[2] = OLED_PAGE_COMMAND + page;
    I2CMasterBuffer[3] = OLED_CONTROL_SINGLE | OLED_CONTROL_COMMAND;
    I2CMasterBuffer[4] = column & OLED_LOW_NIBBLE;
    I2CMasterBuffer[5] = OLED_CONTROL_SINGLE | OLED_CONTROL_COMMAND;
    I2CMasterBuffer[6] = OLED_COLUMN_HIGH_COMMAND | (column >> 4);
    I2CMasterBuffer[7] = OLED_CONTROL_DATA;
    // A byte drawn while the frame is out is marked again, and sent again.
    I2CWriteData = &shadowFB[page * OLED_DISPLAY_WIDTH + from];
    I2CWriteLength = OLED_FRAME_HEADER + to - from;
    I2CReadLength = 0;
}

uint8_t startNextFrame(void)
{
    if (sendingPage != OLED_NO_PAGE) {
        return 0;
    }
    for (uint8_t page = 0; page < OLED_PAGES; page++) {
        if (dirtyFrom[page] < dirtyTo[page]) {
            sendingPage = page;
            sendingFrom = dirtyFrom[page];
            sendingTo = dirtyTo[page];
            dirtyFrom[page] = dirtyTo[page] = 0;
            buildFrame(page, sendingFrom, sendingTo);
            I2CStart();
            return 1;
        }
    }
    oled_unsent = 0;
    return 0;
}

bool overlaps(uint8_t from, uint8_t to, uint8_t x0, uint8_t x1)
{
    return from < to && from <= x1 && x0 < to;
}

}  // namespace

extern "C" {

volatile uint8_t oled_unsent;
volatile uint32_t oled_sendAt;

void oled_init(void)
{
    GPIOSetDir(PORT0, 0, 1);
    GPIOSetDir(PORT2, 3, 1);
    GPIOSetValue(PORT2, 3, 1);

    runInitSequence();
    // The controller's memory holds anything at power-up: all of it is to be sent.
    fillShadow(0);
    markAll();

    // The pin goes low only after the controller has had a pause to settle.
    volatile uint32_t i = 0;
    while (i <= 0xFFFE) {
        i = i + 1;
    }
    GPIOSetValue(PORT2, 3, 0);
}

void oled_clearScreen(oled_color_t color)
{
    fillShadow(color == OLED_COLOR_WHITE ? 0xFF : 0x00);
    markAll();
    clears = clears + 1;
}

uint32_t oled_clearCount(void)
{
    return clears;
}

void oled_putPixel(uint8_t x, uint8_t y, oled_color_t color)
{
    if (x >= OLED_DISPLAY_WIDTH || y >= OLED_DISPLAY_HEIGHT) {
        return;
    }
    const uint8_t page = y / 8;
    const uint8_t mask = static_cast<uint8_t>(1u << (y % 8));
    const uint8_t b = shadowFB[page * OLED_DISPLAY_WIDTH + x];
    store(page, x, color != OLED_COLOR_BLACK ? b | mask : b & static_cast<uint8_t>(~mask));
}

uint8_t oled_startFrame(void)
{
    if (static_cast<int32_t>(SysTick_cntr - oled_sendAt) < 0) {
        return 0;
    }
    return startNextFrame();
}

void oled_frameDone(uint8_t ok)
{
    if (sendingPage == OLED_NO_PAGE) {
        return;
    }
    if (!ok) {
        markSpan(sendingPage, sendingFrom, sendingTo);
        oled_sendAt = SysTick_cntr + OLED_RETRY_TICKS;
    }
    sendingPage = OLED_NO_PAGE;
}

void oled_flush(void)
{
    while (startNextFrame()) {
        while (I2CPoll() == I2C_BUSY) {
        }
        const uint8_t ok = I2CMasterState == I2C_OK;
        oled_frameDone(ok);
        if (!ok) {
            return;
        }
    }
}

uint8_t oled_pending(uint8_t x0, uint8_t x1, uint8_t page0, uint8_t page1)
{
    for (uint8_t page = page0; page <= page1 && page < OLED_PAGES; page++) {
        if (overlaps(dirtyFrom[page], dirtyTo[page], x0, x1) ||
            (page == sendingPage && overlaps(sendingFrom, sendingTo, x0, x1))) {
            return 1;
        }
    }
    return 0;
}

// Bresenham in this exact form: an error of 0 steps the minor axis, and the
// line is walked from (x0, y0), so a line and its reverse may differ. One
// walk along the major axis serves both: a vertical or horizontal line has no
// minor steps, and the same pixels as a run from its smaller end.
void oled_line(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, oled_color_t color)
{
    int16_t dx = static_cast<int16_t>(x1 - x0);
    int16_t dy = static_cast<int16_t>(y1 - y0);
    const int8_t sx = dx > 0 ? 1 : -1;
    const int8_t sy = dy > 0 ? 1 : -1;
    dx = static_cast<int16_t>(dx * sx);
    dy = static_cast<int16_t>(dy * sy);
    const bool xMajor = dx >= dy;
    uint8_t* const major = xMajor ? &x0 : &y0;
    uint8_t* const minor = xMajor ? &y0 : &x0;
    const uint8_t end = xMajor ? x1 : y1;
    const int8_t stepMajor = xMajor ? sx : sy;
    const int8_t stepMinor = xMajor ? sy : sx;
    const int16_t dMajor = xMajor ? dx : dy;
    const int16_t dMinor2 = static_cast<int16_t>(2 * (xMajor ? dy : dx));
    int16_t e = static_cast<int16_t>(dMinor2 - dMajor);
    for (;;) {
        oled_putPixel(x0, y0, color);
        if (*major == end) {
            return;
        }
        *major = static_cast<uint8_t>(*major + stepMajor);
        if (e < 0) {
            e = static_cast<int16_t>(e + dMinor2);
        } else {
            e = static_cast<int16_t>(e + dMinor2 - 2 * dMajor);
            *minor = static_cast<uint8_t>(*minor + stepMinor);
        }
    }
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
    const font_glyph_t& glyph = font5x7[code - 32];
    const uint8_t inkLit = fb != OLED_COLOR_BLACK ? 0xFF : 0x00;
    const uint8_t backgroundLit = bg != OLED_COLOR_BLACK ? 0xFF : 0x00;
    // The sixth column is the gap between characters: background only.
    for (uint8_t j = 0; j <= FONT_GLYPH_COLUMNS; j++) {
        const uint8_t ink = j < FONT_GLYPH_COLUMNS ? glyph.column[j] : 0;
        storeColumn(static_cast<uint8_t>(x + j), y,
                    static_cast<uint8_t>((ink & inkLit) | (~ink & backgroundLit)));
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
