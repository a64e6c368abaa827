// Clock set-up of the Mirel target: SystemInit switches the core from the
// internal oscillator to 36 MHz from the 12 MHz system oscillator through the
// PLL, and SystemCoreClock follows the clock registers.
#ifndef SYSTEM_MIREL_H
#define SYSTEM_MIREL_H

#include <cstdint>

extern "C" {

// Core clock in Hz; read by everything that derives a rate from it.
extern uint32_t SystemCoreClock;

// Called once by ResetISR, after RAM is initialised and before main.
void SystemInit(void);

// Recomputes SystemCoreClock from the clock registers and writes SYSTCKCAL.
void SystemCoreClockUpdate(void);
}

#endif
