// 16-bit counter/timers: PWM set-up with MR3 as the cycle register, start and
// stop, and the match-0 / capture-0 interrupt handlers.
#include "timer16.h"

#include "Mirel.h"
#include "gpio.h"
#include "timer_pwm.h"

extern "C" {

volatile uint32_t timer16_0_period, timer16_1_period;
volatile uint32_t timer16_0_counter, timer16_1_counter;
volatile uint32_t timer16_0_capture, timer16_1_capture;

static TMR_Type *timer16(uint8_t timer_num)
{
    return timer_num == TIMER0 ? TMR16B0 : TMR16B1;
}

void enable_timer16(uint8_t timer_num)
{
    timer16(timer_num)->TCR = 1;
}

void disable_timer16(uint8_t timer_num)
{
    timer16(timer_num)->TCR = 0;
}

void init_timer16PWM(uint8_t timer_num, uint32_t period, uint8_t match_enable, uint8_t cap_enabled)
{
    if (timer_num == TIMER1) {
        static constexpr MatchPins pins = {{offsetof(IOCON_Type, PIO1_9), offsetof(IOCON_Type, PIO1_10)}, {1, 2}};
        beginPwmSetUp(TMR16B1, 0x100, 1u << 3 | 2u << EMC0 | 1u << EMC1 | 1u << EMC2 | 1u << EMC3, match_enable,
                      pins);
        timer16_1_period = period;
        setCycleOnMR3(TMR16B1, timer16_1_period);
        if (cap_enabled) {
            IOCONSetFunc(IOCON->PIO1_8, 0x11);
            GPIO1->DIR = GPIO1->DIR & ~(1u << 8);
            TMR16B1->IR = 0xF;
            TMR16B1->CCR = CAP_RISING | CAP_FALLING | CAP_EVENT;
        }
        NVIC_EnableIRQ(TIMER_16_1_IRQn);
    } else {
        static constexpr MatchPins pins = {
            {offsetof(IOCON_Type, PIO0_8), offsetof(IOCON_Type, PIO0_9), offsetof(IOCON_Type, SWCLK_PIO0_10)},
            {2, 2, 3}};
        beginPwmSetUp(TMR16B0, 0x80, 1u << 3 | 1u << EMC0 | 1u << EMC1 | 1u << EMC2 | 1u << EMC3, match_enable, pins);
        timer16_0_period = period;
        setCycleOnMR3(TMR16B0, period);
        NVIC_EnableIRQ(TIMER_16_0_IRQn);
    }
}

static void serveTimer16(TMR_Type *timer, volatile uint32_t &counter, volatile uint32_t &capture)
{
    if (timer->IR & 0x01) {
        timer->IR = 0x01;
        counter = counter + 1;
    }
    if (timer->IR & 0x10) {
        timer->IR = 0x10;
        capture = capture + 1;
    }
}

void TIMER16_0_IRQHandler(void)
{
    serveTimer16(TMR16B0, timer16_0_counter, timer16_0_capture);
}

void TIMER16_1_IRQHandler(void)
{
    serveTimer16(TMR16B1, timer16_1_counter, timer16_1_capture);
}
}
