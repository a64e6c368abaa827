// Application-wide declarations: the millisecond tick counter, the display
// flags and the display work of the periodic tasks.
#ifndef APPLICATION_H
#define APPLICATION_H

#include <cstdint>

#define SW_VERSION_STRING "BLDC demo appl.\n20110223 rev A"

extern "C" {

extern volatile uint32_t SysTick_cntr;

// Set by the start key; the graph and the temperature line draw once they are 1.
extern volatile uint8_t show_graph;
extern volatile uint8_t show_temperature;
// 1 until the first start has cleared the last start-up screen.
extern volatile uint8_t clear_screen;

void vGUI_StartupMessage(void);
void vGUI_printImage(uint8_t x, uint8_t y, uint16_t* img, uint8_t width, uint8_t height);
// Work of the 25 ms task: one point of the speed graph.
void vGUI_GraphPoint(uint32_t rpm);
// Work of the 1 s task after the report: the temperature line.
void vGUI_TemperatureLine(void);
// Work of the 100 ms task while the motor starts: clears the start-up screen once.
void vGUI_ClearStartupScreen(void);

}

#endif
