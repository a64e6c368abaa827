// Interrupt handlers of the application: the millisecond tick, and the port-2
// events (Hall edges commute the bridge, joystick keys drive the run state).
#include "BLDC.h"
#include "application.h"
#include "commutation.h"
#include "joystick.h"

namespace {

constexpr uint32_t kHallAny = 1u << HALL_A_PIN | 1u << HALL_B_PIN | 1u << HALL_C_PIN;

void startStop(void)
{
    if (Motor.Enable) {
        Motor.Enable = 0;
        Motor.RPM = 0;
        Motor.RampingUp = 0;
        // De-energise now: a stalled rotor gives no Hall edge to do it.
        vBLDC_Commutate(CMT_OFF);
    } else {
        vBLDC_Start(&Motor);
        Motor.CMT_CNT = 0;
        Motor.RampingUp = 1;
        show_graph = 1;
        show_temperature = 1;
    }
}

void onKey(uint32_t pin)
{
    switch (pin) {
    case JOY_C_PIN:
    case JOY_L_PIN:
        startStop();
        break;
    case JOY_U_PIN:
        Motor.sp = Motor.sp + MOTOR_SP_STEP;
        if (Motor.sp > MOTOR_SP_MAX - 1) {
            Motor.sp = MOTOR_SP_MAX;
        }
        break;
    case JOY_D_PIN:
        Motor.sp = Motor.sp >= MOTOR_SP_STEP ? Motor.sp - MOTOR_SP_STEP : 0;
        break;
    case JOY_R_PIN:
        Motor.Direction = Motor.Direction == CW ? CCW : CW;
        commutation::forgetTurning();
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

volatile uint32_t SysTick_cntr;
volatile uint8_t keys_live;

void SysTick_Handler(void)
{
    SysTick_cntr = SysTick_cntr + 1;
    joystick_tick();
}

// Every event in one reading of MIS is handled, and only those bits are
// cleared: an edge that comes meanwhile stays pending for the next entry.
// The handler's entry (PIOINT2_IRQHandler) has read MIS and has already
// driven the bridge for a Hall edge where it could.
void vPort2_Events(uint32_t stamp, uint32_t regVal, uint32_t hallEntry)
{
    if (regVal & kHallAny) {
        commutation::finishHallEdge(regVal, hallEntry, stamp);
    }
    for (uint32_t pin = JOY_C_PIN; pin <= JOY_L_PIN; ++pin) {
        // Before the main loop runs a key changes nothing: main clears
        // Enable, and a start would leave the panel half switched.
        if ((regVal & (1u << pin)) && joystick_edge(pin, stamp) && keys_live) {
            onKey(pin);
        }
    }
    GPIO2->IC = regVal;
    if (regVal & kHallAny) {
        commutation::finishClearedEdges(regVal);
    }
}
}
