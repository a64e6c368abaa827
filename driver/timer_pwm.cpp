// What the PWM set-up of the 16-bit and the 32-bit timer drivers shares.
#include "timer_pwm.h"

#include "gpio.h"

void beginPwmSetUp(TMR_Type *timer, uint32_t clock, uint32_t emr, uint8_t match_enable, const MatchPins &pins)
{
    SYSCON->SYSAHBCLKCTRL = SYSCON->SYSAHBCLKCTRL | clock;
    timer->TCR = 0;
    timer->PWMC = static_cast<uint8_t>(match_enable | 8);
    timer->EMR = emr | match_enable;
    for (unsigned m = 0; m < 4; m++) {
        if ((match_enable >> m & 1) != 0 && pins.function[m] != 0) {
            IOCONSetFunc(*reinterpret_cast<volatile uint32_t *>(IOCON_BASE + pins.iocon[m]), pins.function[m]);
        }
    }
}

void setCycleOnMR3(TMR_Type *timer, uint32_t period)
{
    timer->MR3 = period;
    timer->MR0 = period >> 1;
    timer->MR1 = period >> 1;
    timer->MR2 = period >> 1;
    timer->MCR = 0x400;  // reset on MR3
}
