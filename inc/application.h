// Application-wide declarations: the millisecond tick counter, the display
// flags and the display work of the periodic tasks, and the timer constants
// shared by both timer drivers.
#ifndef APPLICATION_H
#define APPLICATION_H

#include <cstdint>

#define SW_VERSION_STRING "BLDC demo appl.\n20110223 rev A"

// Core clocks per tick of SysTick_cntr: one millisecond.
#define SysTick_VALUE (SystemCoreClock / 1000)

// The LED, off for good, and the output on port 3 pin 4, driven high.
constexpr uint32_t LED_PORT = 0;
constexpr uint32_t LED_BIT = 7;
constexpr uint32_t LED_OFF = 0;
constexpr uint32_t PORT3_OUT_BIT = 4;

constexpr uint32_t UART_BAUDRATE = 115200;
// Ticks between the UART set-up and the banner.
constexpr uint32_t BANNER_DELAY_MS = 5000;

extern "C" {

extern volatile uint32_t SysTick_cntr;

// Set by the start key; the graph and the temperature line draw once they are 1.
extern volatile uint8_t show_graph;
extern volatile uint8_t show_temperature;
// 1 until the first start has cleared the last start-up screen.
extern volatile uint8_t clear_screen;
// 1 once the main loop runs: key presses act from then on.
extern volatile uint8_t keys_live;

void vGUI_StartupMessage(void);
void vGUI_printImage(uint8_t x, uint8_t y, uint16_t* img, uint8_t width, uint8_t height);
// Work of the 25 ms task: one point of the speed graph.
void vGUI_GraphPoint(uint32_t rpm);
// Work of the 1 s task after the report: asks for the temperature, whose line
// is drawn when the reading is in.
void vGUI_TemperatureLine(void);
// Once every pass of the main loop: ends the I2C transaction that is done,
// draws the temperature line from a finished read, and starts the next
// transaction (the temperature read first, else the display's next frame).
// Never waits on the bus.
void vGUI_BusService(void);
// 1 while the bus service has something to do; reads only, so that an idle
// pass of the loop stores nothing.
uint8_t vGUI_BusWanted(void);
// Work of the 100 ms task while the motor starts: clears the start-up screen once.
void vGUI_ClearStartupScreen(void);

void Appl_Init(void);
void Call_5ms(void);
void Call_25ms(void);
void Call_100ms(void);
void Call_1s(void);
void Call_5s(void);
void MemCopyBYTE(uint8_t *src, uint8_t *dst, uint32_t count);
void MemCopyDWORD(uint32_t *src, uint32_t *dst, uint32_t count);

}

// Bits of the match_enable argument of the timer set-up, one per match register.
constexpr uint8_t MATCH0 = 1 << 0;
constexpr uint8_t MATCH1 = 1 << 1;
constexpr uint8_t MATCH2 = 1 << 2;
constexpr uint8_t MATCH3 = 1 << 3;
// Bit positions of the two-bit external-match control fields in EMR.
constexpr uint32_t EMC0 = 4;
constexpr uint32_t EMC1 = 6;
constexpr uint32_t EMC2 = 8;
constexpr uint32_t EMC3 = 10;
// Bits of CCR.
constexpr uint32_t CAP_RISING = 1;
constexpr uint32_t CAP_FALLING = 2;
constexpr uint32_t CAP_EVENT = 4;
constexpr uint8_t TIMER0 = 0;
constexpr uint8_t TIMER1 = 1;

#endif
