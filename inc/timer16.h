// 16-bit counter/timer driver: PWM set-up, start and stop, interrupt handlers.
#ifndef TIMER16_H
#define TIMER16_H

#include <cstdint>

#include "application.h"

extern "C" {
extern volatile uint32_t timer16_0_period, timer16_1_period;
extern volatile uint32_t timer16_0_counter, timer16_1_counter;
extern volatile uint32_t timer16_0_capture, timer16_1_capture;

void init_timer16PWM(uint8_t timer_num, uint32_t period, uint8_t match_enable, uint8_t cap_enabled);
void enable_timer16(uint8_t timer_num);
void disable_timer16(uint8_t timer_num);
void TIMER16_0_IRQHandler(void);
void TIMER16_1_IRQHandler(void);
}

#endif
