// Application main of rotorfw: brings the board up in a fixed order, then runs
// five periodic tasks from the millisecond tick for ever.
#include "BLDC.h"
#include "application.h"
#include "comms.h"
#include "gpio.h"
#include "i2c.h"
#include "joystick.h"
#include "oled.h"
#include "uart.h"

namespace {

constexpr uint32_t TIMEBASE_CLOCK = 0x100;          // SYSAHBCLKCTRL bit of TMR16B1
constexpr uint32_t TIMEBASE_PRESCALE = 55;
constexpr uint32_t TCR_RESET = 2, TCR_RUN = 1;

struct Task {
    uint32_t *due;
    uint32_t period;
    void (*run)(void);
};

void setUpSpeedTimeBase(void)
{
    SYSCON->SYSAHBCLKCTRL = SYSCON->SYSAHBCLKCTRL | TIMEBASE_CLOCK;
    TMR16B1->PR = TIMEBASE_PRESCALE;
    TMR16B1->TCR = TCR_RESET;
    TMR16B1->TCR = TCR_RUN;
}

constexpr uint32_t HALL_PINS[] = {HALL_A_PIN, HALL_B_PIN, HALL_C_PIN};
// Below the port-2 interrupt's 0: a Hall edge preempts their handlers and
// reaches the bridge in its own time (SysTick is at the lowest already).
constexpr uint32_t BELOW_HALL_PRIORITY = 1;

}  // namespace

extern "C" {

volatile uint8_t show_graph;
volatile uint8_t show_temperature;
volatile uint8_t clear_screen = 1;

// The tasks' due times; file-scope rather than locals of main so that a
// debugger (and the virtual board) can see and move them.
uint32_t cnt_5ms, cnt_25ms, cnt_100ms, cnt_1s, cnt_5s;

// In the order in which every pass of the loop examines them.
static const Task tasks[] = {
    {&cnt_5ms, 10, Call_5ms},    {&cnt_25ms, 25, Call_25ms}, {&cnt_100ms, 100, Call_100ms},
    {&cnt_1s, 1000, Call_1s},    {&cnt_5s, 5000, Call_5s},
};

void Appl_Init(void)
{
    SysTick_Config(SysTick_VALUE);
    setUpSpeedTimeBase();
    vBLDC_Init(&Motor);
    GPIOInit();
    GPIOSetDir(LED_PORT, LED_BIT, 1);
    GPIOSetValue(LED_PORT, LED_BIT, LED_OFF);
    GPIOSetInterruptInputs(HALL_A_PORT, HALL_PINS, 1, 1);   // both edges
    NVIC_EnableIRQ(EINT2_IRQn);
    NVIC_SetPriority(I2C_IRQn, BELOW_HALL_PRIORITY);
    NVIC_SetPriority(TIMER_16_0_IRQn, BELOW_HALL_PRIORITY);
    NVIC_SetPriority(TIMER_16_1_IRQn, BELOW_HALL_PRIORITY);
    I2CInit(I2CMASTER);
    oled_init();
    oled_clearScreen(OLED_COLOR_BLACK);
    vGUI_StartupMessage();
    joystick_init();
    GPIOSetDir(3, PORT3_OUT_BIT, 1);
    GPIOSetValue(3, PORT3_OUT_BIT, 1);
    UARTInit(UART_BAUDRATE);
    SysTick_cntr = 0;
    while (SysTick_cntr < BANNER_DELAY_MS) {
    }
    SysTick_cntr = 0;
    vCOMMS_sendBanner();
}

// The time-out check runs first so that a stalled rotor reaches the controller
// as 0 rpm; then a lasting Hall fault or a held rotor stops the motor.
void Call_5ms(void)
{
    vBLDC_RPMTimeout(&Motor);
    vBLDC_Supervise(&Motor);
    if (Motor.Enable != 0 && Motor.RampingUp == 0) {
        vPID_RPM(&Motor);
        vBLDC_ApplyOutput();
    }
}

void Call_25ms(void)
{
    vGUI_GraphPoint(Motor.RPM);
}

void Call_100ms(void)
{
    if (Motor.Enable != 0 && Motor.RampingUp != 0) {
        vGUI_ClearStartupScreen();
        vBLDC_RampUp(&Motor, Motor.sp);
    }
}

void Call_1s(void)
{
    vCOMMS_send(&Motor);
    vGUI_TemperatureLine();
}

void Call_5s(void)
{
}

void MemCopyBYTE(uint8_t *src, uint8_t *dst, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        dst[i] = src[i];
    }
}

void MemCopyDWORD(uint32_t *src, uint32_t *dst, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        dst[i] = src[i];
    }
}

}

int main(void)
{
    cnt_5s = 0;
    cnt_1s = 0;
    cnt_5ms = 0;
    cnt_25ms = 0;
    cnt_100ms = 0;
    Appl_Init();
    Motor.Enable = 0;
    keys_live = 1;
    // A task is due once the ticks since its due time, taken as a signed
    // difference, are not negative: unlike a plain comparison this keeps every
    // period across the wrap of SysTick_cntr. It is re-armed from the counter's
    // value now, so periods lost while the loop was late are not made up.
    // Each pass also moves the I2C bus on, without waiting on it.
    for (;;) {
        for (const Task &task : tasks) {
            if (static_cast<int32_t>(SysTick_cntr - *task.due) >= 0) {
                *task.due = SysTick_cntr + task.period;
                task.run();
            }
        }
        if (vGUI_BusWanted() != 0) {
            vGUI_BusService();
        }
    }
}
