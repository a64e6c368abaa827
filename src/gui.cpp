// What the display shows: the four start-up screens with their pauses, the
// one-bit images of the logos, and the live speed graph and temperature line
// that the periodic tasks draw after the first start; and the share of the
// I2C bus between the display's frames and the temperature read.
#include "application.h"
#include "i2c.h"
#include "lm75a.h"
#include "oled.h"

#include "../board/src/orsk_image.h"
#include "../board/src/vandel_image.h"

extern "C" {

volatile uint8_t oled_X;
volatile uint8_t oled_Y;
volatile uint8_t oled_Y_PixBUF[OLED_DISPLAY_WIDTH];

}

namespace {

constexpr uint32_t GUI_SHORT_PAUSE = 1500;
constexpr uint32_t GUI_PAUSE = 3000;

// One graph row per 80 rpm; from 4,400 rpm on, the point stays on row 9. Row 8
// is the temperature line's bottom row (the descender of its 'p'): a point
// there, erased a sweep later, would take the line's ink with it, and the
// fixed text is drawn only once.
constexpr uint32_t GUI_RPM_PER_ROW = 80;
constexpr uint32_t GUI_GRAPH_MAX_HEIGHT = 55;

// The temperature line: digit cells one pixel left of the fixed text's cells,
// and a cell before them for the minus sign or the over-range mark.
constexpr uint8_t GUI_TEMP_ROW = 1;
constexpr uint8_t GUI_TEMP_SIGN_X = 30;
constexpr uint8_t GUI_TEMP_DIGITS_X = 36;
constexpr uint8_t GUI_TEMP_TENTHS_X = 54;
constexpr int32_t GUI_TEMP_MAX_TENTHS = 999;
// The fixed text "Temp: xx.x C" from x = 1: twelve cells, on pages 0 and 1.
constexpr uint8_t GUI_TEMP_TEXT_X = 1;
constexpr uint8_t GUI_TEMP_TEXT_END_X = GUI_TEMP_TEXT_X + 12 * 6 - 1;
constexpr uint8_t GUI_TEMP_FIRST_PAGE = GUI_TEMP_ROW / 8;
constexpr uint8_t GUI_TEMP_LAST_PAGE = (GUI_TEMP_ROW + 7) / 8;

enum BusUser : uint8_t { BUS_FREE, BUS_DISPLAY, BUS_SENSOR };
BusUser busUser;
uint8_t readingWanted;

// The temperature line: the screen is cleared before the first one; the fixed
// text is drawn whenever the panel may not show it, that is until the frames
// of a drawing made since the last clear are known to have gone out.
uint8_t firstTime = 1;
uint8_t lineOnPanel;
uint8_t linePending;
uint32_t lineClears;

void text(uint8_t x, uint8_t y, const char* s)
{
    oled_putString(x, y, const_cast<char*>(s), OLED_COLOR_WHITE, OLED_COLOR_BLACK);
}

// The texts of a screen, as written here, and packed at compile time into
// one run of entries, each x, y, the text and its NUL, with kScriptEnd after
// the last: two bytes a text instead of the code of a call and the address of
// a string.
struct Text {
    uint8_t x, y;
    const char* s;
};
constexpr char kScriptEnd = static_cast<char>(0xFF);   // no x reaches it

template <uint32_t N>
struct Script {
    char bytes[N];
};

template <uint32_t M>
constexpr uint32_t scriptSize(const Text (&texts)[M])
{
    uint32_t n = 1;
    for (const Text& t : texts) {
        n += 2;
        for (const char* c = t.s; *c != '\0'; c++) {
            n++;
        }
        n++;
    }
    return n;
}

template <uint32_t N, uint32_t M>
constexpr Script<N> pack(const Text (&texts)[M])
{
    Script<N> out{};
    uint32_t i = 0;
    for (const Text& t : texts) {
        out.bytes[i++] = static_cast<char>(t.x);
        out.bytes[i++] = static_cast<char>(t.y);
        for (const char* c = t.s; *c != '\0'; c++) {
            out.bytes[i++] = *c;
        }
        out.bytes[i++] = '\0';
    }
    out.bytes[i] = kScriptEnd;
    return out;
}

#define GUI_SCRIPT(name, ...)                      \
    constexpr Text name##Texts[] = {__VA_ARGS__}; \
    constexpr Script<scriptSize(name##Texts)> name = pack<scriptSize(name##Texts)>(name##Texts)

GUI_SCRIPT(kGreeting, {6, 0, "Thank you for\n buying the..."}, {18, 20, "Quillmarsh"}, {9, 28, "Motor Control"},
           {33, 36, "Board"});
GUI_SCRIPT(kVersion, {0, 47, SW_VERSION_STRING});
GUI_SCRIPT(kCredits, {40, 6, "Developed"}, {63, 24, "by"}, {45, 44, "Halvorin"}, {49, 52, "Quentra"});
GUI_SCRIPT(kCooperation, {0, 1, "...in close co-\noperation with"});
GUI_SCRIPT(kInstructions, {0, 4, "Start motor\nby pressing\ncenter-key\nof joystick."},
           {0, 42, "Adjust speed by\nup/down-keys."});

void texts(const char* p)
{
    while (*p != kScriptEnd) {
        text(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), p + 2);
        for (p += 2; *p++ != '\0';) {
        }
    }
}

// The frame around the board's name, then its shadow one pixel below and right.
constexpr uint8_t kGreetingLines[][4] = {
    {2, 18, 93, 18}, {93, 18, 93, 44}, {93, 44, 2, 44}, {2, 44, 2, 18}, {4, 45, 94, 45}, {94, 20, 94, 45},
};

// Busy wait on the tick, from when the drawing before has reached the panel:
// the scheduler has not started yet.
void pause(uint32_t ticks)
{
    oled_flush();
    SysTick_cntr = 0;
    while (SysTick_cntr <= ticks - 1) {
    }
}

void greetingScreen(void)
{
    texts(kGreeting.bytes);
    for (const auto& l : kGreetingLines) {
        oled_line(l[0], l[1], l[2], l[3], OLED_COLOR_WHITE);
    }
    pause(GUI_SHORT_PAUSE);
    texts(kVersion.bytes);
    pause(GUI_PAUSE);
    oled_clearScreen(OLED_COLOR_BLACK);
}

void creditsScreen(void)
{
    vGUI_printImage(0, 0, orskImage_data, orskImage_width, orskImage_height);
    texts(kCredits.bytes);
    pause(GUI_PAUSE);
    oled_clearScreen(OLED_COLOR_BLACK);
}

void siliconScreen(void)
{
    texts(kCooperation.bytes);
    vGUI_printImage(0, 20, vandelImage_data, vandelImage_width, vandelImage_height);
    pause(GUI_PAUSE);
    oled_clearScreen(OLED_COLOR_BLACK);
}

void instructionsScreen(void)
{
    texts(kInstructions.bytes);
    oled_flush();
}

// Tenths of a degree, halves rounded away from zero.
int32_t tenths(int32_t hundredths)
{
    // Both dividends are positive: unsigned division gives the same quotients.
    return hundredths >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(hundredths + 5) / 10u)
                           : -static_cast<int32_t>(static_cast<uint32_t>(5 - hundredths) / 10u);
}

// The temperature line's fixed text, from x = 1.
constexpr char kTempText[] = "Temp: xx.x C";

// Fills the digit places of the temperature line, "xx" and "x" of
// kTempText as two strings, and returns the character of the cell before
// them: '-' when cold, '>' past 99.9, otherwise a space. A failed read, and a
// reading colder than any the sensor can make, show "--.-".
char fillDigits(char (&digits)[5], int32_t reading)
{
    int32_t temperature = reading == LM75A_NO_READING ? 0 : tenths(reading);
    char sign = ' ';
    if (temperature < 0) {
        sign = '-';
        temperature = -temperature;
    } else if (temperature > GUI_TEMP_MAX_TENTHS) {
        sign = '>';
        temperature = GUI_TEMP_MAX_TENTHS;
    }
    digits[2] = digits[4] = '\0';
    if (reading == LM75A_NO_READING || temperature > GUI_TEMP_MAX_TENTHS) {
        digits[0] = digits[1] = digits[3] = '-';
        return ' ';
    }
    const uint32_t shown = static_cast<uint32_t>(temperature);   // 0 to 999 here
    digits[0] = static_cast<char>('0' + (shown / 100) % 10);
    digits[1] = static_cast<char>('0' + (shown / 10) % 10);
    digits[3] = static_cast<char>('0' + shown % 10);
    return sign;
}

// "Temp: xx.x C" with the reading's sign cell and digits.
void drawTemperatureLine(int32_t reading)
{
    if (firstTime != 0) {
        oled_clearScreen(OLED_COLOR_BLACK);
        firstTime = 0;
    }
    if (lineClears != oled_clearCount()) {
        lineOnPanel = 0;
        linePending = 0;
    } else if (linePending != 0 &&
               oled_pending(GUI_TEMP_TEXT_X, GUI_TEMP_TEXT_END_X, GUI_TEMP_FIRST_PAGE, GUI_TEMP_LAST_PAGE) == 0) {
        lineOnPanel = 1;
        linePending = 0;
    }
    if (lineOnPanel == 0) {
        text(GUI_TEMP_TEXT_X, GUI_TEMP_ROW, kTempText);
        linePending = 1;
        lineClears = oled_clearCount();
    }

    char digits[5];
    char mark[2] = {fillDigits(digits, reading), '\0'};
    text(GUI_TEMP_SIGN_X, GUI_TEMP_ROW, mark);
    text(GUI_TEMP_DIGITS_X, GUI_TEMP_ROW, &digits[0]);
    text(GUI_TEMP_TENTHS_X, GUI_TEMP_ROW, &digits[3]);
}

}  // namespace

extern "C" {

void vGUI_StartupMessage(void)
{
    greetingScreen();
    creditsScreen();
    siliconScreen();
    instructionsScreen();
}

void vGUI_printImage(uint8_t x, uint8_t y, uint16_t* img, uint8_t width, uint8_t height)
{
    uint16_t pixels = 0;
    for (uint8_t rowCnt = 0; rowCnt < height; rowCnt++) {
        for (uint8_t colCnt = 0; colCnt < width; colCnt++) {
            if ((colCnt & 0x0F) == 0) {
                pixels = *img++;
            }
            if (pixels & 0x8000) {
                oled_putPixel(static_cast<uint8_t>(x + colCnt), y, OLED_COLOR_WHITE);
            }
            pixels = static_cast<uint16_t>(pixels << 1);
        }
        y++;
    }
}

void vGUI_GraphPoint(uint32_t rpm)
{
    if (show_graph != 1) {
        return;
    }
    uint32_t height = rpm / GUI_RPM_PER_ROW;
    if (height > GUI_GRAPH_MAX_HEIGHT) {
        height = GUI_GRAPH_MAX_HEIGHT;
    }
    oled_Y = static_cast<uint8_t>(height);
    oled_putPixel(oled_X, oled_Y_PixBUF[oled_X], OLED_COLOR_BLACK);
    oled_Y = static_cast<uint8_t>(OLED_DISPLAY_HEIGHT - height);
    oled_putPixel(oled_X, oled_Y, OLED_COLOR_WHITE);
    oled_Y_PixBUF[oled_X] = oled_Y;
    oled_X = oled_X + 1;
    if (oled_X >= OLED_DISPLAY_WIDTH) {
        oled_X = 0;
    }
}

// Work of the 1 s task: the line is drawn once the reading is in.
void vGUI_TemperatureLine(void)
{
    if (show_temperature != 1) {
        firstTime = 1;
        return;
    }
    readingWanted = 1;
}

uint8_t vGUI_BusWanted(void)
{
    return busUser != BUS_FREE || readingWanted != 0 ||
           (oled_unsent != 0 && static_cast<int32_t>(SysTick_cntr - oled_sendAt) >= 0);
}

void vGUI_BusService(void)
{
    const uint32_t state = I2CPoll();
    if (state == I2C_BUSY) {
        return;
    }
    const BusUser done = busUser;
    busUser = BUS_FREE;
    if (done == BUS_DISPLAY) {
        oled_frameDone(state == I2C_OK);
    } else if (done == BUS_SENSOR) {
        drawTemperatureLine(lm75a_readTemp());
    }
    if (readingWanted != 0) {
        readingWanted = 0;
        lm75a_startRead();
        busUser = BUS_SENSOR;
    } else if (oled_startFrame() != 0) {
        busUser = BUS_DISPLAY;
    }
}

void vGUI_ClearStartupScreen(void)
{
    if (clear_screen == 1) {
        oled_clearScreen(OLED_COLOR_BLACK);
        clear_screen = 0;
    }
}

}
