// 32-bit counter/timers: PWM set-up, start and stop. TMR32B1 uses MR3 as its
// cycle register; TMR32B0 uses MR0, since its match outputs 2 and 3 are gates.
#include "timer32.h"

#include "Mirel.h"
#include "gpio.h"
#include "timer_pwm.h"

extern "C" {

volatile uint32_t timer32_0_period, timer32_1_period;

static TMR_Type *timer32(uint8_t timer_num)
{
    return timer_num == TIMER0 ? TMR32B0 : TMR32B1;
}

void enable_timer32(uint8_t timer_num)
{
    timer32(timer_num)->TCR = 1;
}

void disable_timer32(uint8_t timer_num)
{
    timer32(timer_num)->TCR = 0;
}

void init_timer32PWM(uint8_t timer_num, uint32_t period, uint8_t match_enable)
{
    if (timer_num == TIMER1) {
        static constexpr MatchPins pins = {{offsetof(IOCON_Type, R_PIO1_1), offsetof(IOCON_Type, R_PIO1_2),
                                     offsetof(IOCON_Type, SWDIO_PIO1_3), offsetof(IOCON_Type, PIO1_4)},
                                    {3, 3, 3, 2}};
        beginPwmSetUp(TMR32B1, 0x400, 1u << 3 | 1u << EMC0 | 2u << EMC1 | 1u << EMC2 | 1u << EMC3, match_enable,
                      pins);
        timer32_1_period = period;
        setCycleOnMR3(TMR32B1, period);
    } else {
        // Match 0 is this timer's cycle register, so bit 0 routes no pin.
        static constexpr MatchPins pins = {
            {0, offsetof(IOCON_Type, PIO1_7), offsetof(IOCON_Type, PIO0_1), offsetof(IOCON_Type, R_PIO0_11)},
            {0, 2, 2, 3}};
        beginPwmSetUp(TMR32B0, 0x200, 1u << 3 | 1u << EMC0 | 1u << EMC1 | 2u << EMC2 | 1u << EMC3, match_enable,
                      pins);
        timer32_0_period = period;
        TMR32B0->MR3 = period;
        TMR32B0->MR0 = period;
        TMR32B0->MR1 = period >> 1;
        TMR32B0->MR2 = period >> 1;
        TMR32B0->MCR = 2;  // reset on MR0
    }
}
}
