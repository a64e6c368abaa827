// Motor control: the motor record, the bridge constants, six-step commutation
// from the Hall sensors, speed measurement on the TMR16B1 time base and the
// open-loop start.
#ifndef BLDC_H
#define BLDC_H

#include <cstdint>

#include "Mirel.h"
#include "system_Mirel.h"

constexpr uint32_t MOTOR_FS = 20000;  // PWM frequency in Hz
// PWM period in timer ticks, from the current core clock.
#define MOTOR_PERIOD (SystemCoreClock / MOTOR_FS)
// Ceiling of the controller output: 90 % of the period, truncated.
#define MOTOR_MAX_PERIOD (MOTOR_PERIOD * 9 / 10)
// A match value beyond the cycle: the gate stays off for the whole period.
constexpr uint32_t HI_OFF = 0xFFFF;

#define H1REG (TMR32B0->MR2)
#define L1REG (TMR32B0->MR3)
#define H2REG (TMR16B0->MR0)
#define L2REG (TMR16B0->MR1)
#define H3REG (TMR32B1->MR0)
#define L3REG (TMR32B1->MR1)

constexpr uint32_t HALL_A_PORT = 2;
constexpr uint32_t HALL_B_PORT = 2;
constexpr uint32_t HALL_C_PORT = 2;
constexpr uint32_t HALL_A_PIN = 0;
constexpr uint32_t HALL_B_PIN = 1;
constexpr uint32_t HALL_C_PIN = 2;

// Commutation steps beyond the six driving steps 0 to 5.
constexpr uint8_t CMT_INVALID = 15;  // Hall pattern 0 or 7
constexpr uint8_t CMT_BRAKE = 66;
constexpr uint8_t CMT_OFF = 67;

enum rotation : uint8_t { CCW = 0, CW = 1 };

struct _MOTORstr {
    int32_t Kp;
    int32_t Ki;
    int32_t Kd;
    uint32_t sp;
    uint32_t pv;
    int32_t err[3];
    int32_t IntError;
    int32_t LastError;
    uint32_t mv;
    uint32_t HALstate[2];
    uint32_t TMRval[2];
    uint32_t Deadtime;
    uint32_t CMT_CNT;
    uint32_t CMT_step;
    uint32_t RPM;
    uint8_t Enable;
    rotation Direction;
    uint8_t RampingUp;
    uint32_t Startup;
    uint8_t Brake;
    uint8_t CMT_flag;
    uint32_t max_mv;
    uint8_t PolePairs;
    uint32_t Trap_CNT;
    uint16_t Current[3];
    uint16_t Voltage[3];
};

extern "C" {

extern volatile _MOTORstr Motor;
extern const uint8_t CMT_tbl[2][8];

void vBLDC_Init(volatile _MOTORstr *ptr);
void vBLDC_Commutate(uint8_t step);
void vBLDC_ReadHall(void);
// From the main loop after each controller step: applies Motor.mv to the
// current Hall step, as one unit against the port-2 interrupt, unless a
// commutation has come since the step before and brought the output already.
void vBLDC_ApplyOutput(void);
// The speed measurement of a Hall A edge seen at time-base count `currVal`.
void vBLDC_SpeedAt(volatile _MOTORstr *ptr, uint32_t currVal);
void vBLDC_Stop(void);
void vBLDC_CalcRPM(volatile _MOTORstr *ptr);
void vBLDC_RampUp(volatile _MOTORstr *ptr, uint32_t max_RPM);
// Zero-speed time-out: once no Hall A edge has come for longer than one wrap
// of the time base (about 0.1 s), RPM reads 0 and the next edge gives no
// reading. Call from the main loop at least every 50 ms (the 10 ms task).
void vBLDC_RPMTimeout(volatile _MOTORstr *ptr);

// One step of the PI speed controller on the record (module PID).
void vPID_RPM(volatile _MOTORstr *ptr);
}

#endif
