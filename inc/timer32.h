// 32-bit counter/timer driver: PWM set-up, start and stop.
#ifndef TIMER32_H
#define TIMER32_H

#include <cstdint>

#include "application.h"

extern "C" {
extern volatile uint32_t timer32_0_period, timer32_1_period;

void init_timer32PWM(uint8_t timer_num, uint32_t period, uint8_t match_enable);
void enable_timer32(uint8_t timer_num);
void disable_timer32(uint8_t timer_num);
}

#endif
