// What the PWM set-up of the 16-bit and the 32-bit timer drivers shares.
#ifndef TIMER_PWM_H
#define TIMER_PWM_H

#include <cstdint>

#include "Mirel.h"

// The timer's clock on, then the counter stopped (an unclocked timer ignores the
// write), then PWM mode, before the caller routes the pins: a routed match output
// not yet in PWM mode would follow its EMR bit, set here, and switch its gate on.
inline void beginPwmSetUp(TMR_Type *timer, uint32_t clock, uint32_t emr, uint8_t match_enable)
{
    SYSCON->SYSAHBCLKCTRL = SYSCON->SYSAHBCLKCTRL | clock;
    timer->TCR = 0;
    timer->PWMC = static_cast<uint8_t>(match_enable | 8);
    timer->EMR = emr | match_enable;
}

// MR3 sets the cycle; MR0 to MR2 start at half of it.
inline void setCycleOnMR3(TMR_Type *timer, uint32_t period)
{
    timer->MR3 = period;
    timer->MR0 = period >> 1;
    timer->MR1 = period >> 1;
    timer->MR2 = period >> 1;
    timer->MCR = 0x400;  // reset on MR3
}

#endif
