// Application-wide declarations: the millisecond tick counter.
#ifndef APPLICATION_H
#define APPLICATION_H

#include <cstdint>

extern "C" volatile uint32_t SysTick_cntr;

#endif
