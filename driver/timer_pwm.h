// What the PWM set-up of the 16-bit and the 32-bit timer drivers shares.
#ifndef TIMER_PWM_H
#define TIMER_PWM_H

#include <cstddef>
#include <cstdint>

#include "Mirel.h"

// The pin of each match output 0-3 of a timer: the offset of its IOCON
// register and its function there; function 0 for none.
struct MatchPins {
    uint8_t iocon[4];
    uint8_t function[4];
};

// The timer's clock on, then the counter stopped (an unclocked timer ignores the
// write), then PWM mode, then the pins of the enabled match outputs: a routed
// match output not yet in PWM mode would follow its EMR bit, set here, and
// switch its gate on.
void beginPwmSetUp(TMR_Type *timer, uint32_t clock, uint32_t emr, uint8_t match_enable, const MatchPins &pins);

// MR3 sets the cycle; MR0 to MR2 start at half of it.
void setCycleOnMR3(TMR_Type *timer, uint32_t period);

#endif
