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

// The set-point keys' range.
constexpr uint32_t MOTOR_SP_STEP = 50;
constexpr uint32_t MOTOR_SP_MAX = 4100;
// The lowest speed the loop holds within 2 %. The speed is read at Hall A
// edges only, 8 a revolution (every 19 ms at 400 rpm, two runs of the 10 ms
// controller), and the proportional term comes in whole timer ticks, one per
// 5 rpm of error: the loop swings by 5 to 7 rpm about any low set-point,
// within 2 % from 400 rpm (at 300 it reaches 2.7 %). Below 74 rpm an interval
// outlasts the 16-bit time base and reads as no speed at all. A running motor
// with a set-point from 1 to 399 rpm is driven at this speed.
constexpr uint32_t MOTOR_SP_LOWEST = 400;
// Hall A intervals shorter than this speed's (twice the top set-point) are
// glitches, not a speed.
constexpr uint32_t MOTOR_RPM_PLAUSIBLE = 2 * MOTOR_SP_MAX;
// A Hall pattern of 0 or 7 for longer than this, while the bridge drives, is
// a sensor fault: time-base counts of 1.56 us, 200 us (a third of a sector at
// the top speed; a glitch lasts microseconds).
constexpr uint32_t HALL_INVALID_COUNTS = 128;
// A line that has not changed while the other two together have changed this
// often is stuck (one line held or two): turning, they change twice between
// two changes of a line, four times around a reversal.
constexpr uint8_t HALL_STUCK_CHANGES = 5;
// The bridge drives a current (an output above half the period) and the Hall
// lines show fewer than MOTOR_TURN_STEPS sectors turned (a glitch back and forth, a jump of the pattern
// are none) for this long (ms): the rotor is held. A start turns the rotor
// within 100 ms of its output passing half the period, and at the lowest
// set-point a sector turns every 6 ms.
constexpr uint32_t MOTOR_HELD_MS = 500;
// Sectors the lines show turned that restart the held time. A line forced
// high or low steps the pattern by one sector, and two lines forced one after
// the other by two; after that the free line only goes back and forth. Half
// an electrical revolution takes 19 ms at the lowest set-point.
constexpr uint32_t MOTOR_TURN_STEPS = 3;

// A rotor that turned while driven and stops is held sooner: no move of the
// lines in Direction for this many times the interval of the last two (a
// load that only slows the rotor lengthens one interval over the one before
// by far less), but not before MOTOR_STOPPED_MS (two runs of the 10 ms
// check); an interval longer than MOTOR_HELD_MS over this many is left to
// the held time. A reversal or a move against Direction starts anew.
constexpr uint32_t MOTOR_STOPPED_TURNS = 4;
constexpr uint32_t MOTOR_STOPPED_MS = 20;

// Why the firmware stopped the motor by itself (motor_fault), until the next start.
enum motor_fault_t : uint8_t { MOTOR_FAULT_NONE = 0, MOTOR_FAULT_HALL = 1, MOTOR_FAULT_HELD = 2 };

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
extern volatile uint8_t motor_fault;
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

// From the main loop every 10 ms, after vBLDC_RPMTimeout: stops the motor
// (Enable cleared, bridge off, motor_fault set) on a Hall pattern of 0 or 7
// that lasts, or on a held rotor.
void vBLDC_Supervise(volatile _MOTORstr *ptr);
// From the port-2 handler on a start key: the plausibility checks begin afresh.
void vBLDC_Start(volatile _MOTORstr *ptr);
// The speed the controller and the ramp aim at for the set-point `sp`.
uint32_t vBLDC_Target(uint32_t sp);

// One step of the PI speed controller on the record (module PID).
void vPID_RPM(volatile _MOTORstr *ptr);
// Sets the integrator so that the controller's next output continues `mv`
// (the hand-over from the ramp).
void vPID_Continue(volatile _MOTORstr *ptr, uint32_t mv);
}

#endif
