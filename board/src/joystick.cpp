// Joystick keys: inputs with pull-ups, interrupting on both edges so that the
// port-2 handler can tell a press from the bounce of a release.
#include "joystick.h"

#include "Mirel.h"
#include "gpio.h"

extern "C" void joystick_init(void)
{
    IOCON->PIO2_6 = 0x30;  // GPIO function, pull-up, hysteresis
    IOCON->PIO2_7 = 0x30;
    IOCON->PIO2_8 = 0x30;
    IOCON->PIO2_9 = 0x30;
    IOCON->PIO2_10 = 0x30;
    constexpr uint32_t kKeys[] = {JOY_C_PIN, JOY_U_PIN, JOY_D_PIN, JOY_L_PIN, JOY_R_PIN};
    GPIOSetInterruptInputs(JOYSTICK_PORT, kKeys, 1, 0);
}
