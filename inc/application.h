// Application-wide declarations: the millisecond tick counter, the display
// flags a start sets, and the timer constants shared by both timer drivers.
#ifndef APPLICATION_H
#define APPLICATION_H

#include <cstdint>

extern "C" volatile uint32_t SysTick_cntr;

extern "C" volatile uint8_t show_graph;
extern "C" volatile uint8_t show_temperature;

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
