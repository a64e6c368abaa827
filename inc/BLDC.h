// Motor state record shared by the motor control, the scheduler tasks and the
// telemetry report.
#ifndef BLDC_H
#define BLDC_H

#include <cstdint>

enum rotation : uint8_t {
    CCW = 0,
    CW = 1,
};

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

extern volatile _MOTORstr Motor;

#endif
