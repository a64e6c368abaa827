// Interrupt handlers of the application: the millisecond tick.
#include "application.h"

extern "C" {

volatile uint32_t SysTick_cntr;

void SysTick_Handler(void)
{
    SysTick_cntr = SysTick_cntr + 1;
}

}
