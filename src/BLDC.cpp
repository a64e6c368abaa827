// Motor control: the motor record, six-step commutation of the bridge, the
// speed measurement on Hall A edges and the open-loop start ramp.
#include "BLDC.h"

#include "timer16.h"
#include "timer32.h"

extern "C" {

volatile _MOTORstr Motor;

// Row: Direction; column: Hall pattern (bit 0 Hall A, bit 1 B, bit 2 C).
const uint8_t CMT_tbl[2][8] = {
    {CMT_INVALID, 2, 0, 1, 4, 3, 5, CMT_INVALID},
    {CMT_INVALID, 5, 3, 4, 1, 0, 2, CMT_INVALID},
};
}

namespace {

// Gate channels, in the order the bridge is written.
enum Gate : uint8_t { H1, L1, H2, L2, H3, L3, kGates };

constexpr uint8_t bit(Gate g)
{
    return static_cast<uint8_t>(1u << g);
}

// The two gates each driving step switches on: one high side, one low side.
constexpr uint8_t kStepGates[6] = {
    bit(H1) | bit(L2), bit(H3) | bit(L2), bit(H3) | bit(L1),
    bit(H2) | bit(L1), bit(H2) | bit(L3), bit(H1) | bit(L3),
};
constexpr uint8_t kBrakeGates = bit(H1) | bit(H2) | bit(H3);

volatile uint32_t &gate(unsigned g)
{
    switch (g) {
    case H1: return H1REG;
    case L1: return L1REG;
    case H2: return H2REG;
    case L2: return L2REG;
    case H3: return H3REG;
    default: return L3REG;
    }
}

// Every gate that ends up off is written before any gate that ends up on, so
// whatever pattern came before, no moment has both switches of a phase on.
void applyGates(uint8_t on, uint32_t value)
{
    for (unsigned g = 0; g < kGates; ++g) {
        if (!(on & (1u << g))) {
            gate(g) = HI_OFF;
        }
    }
    for (unsigned g = 0; g < kGates; ++g) {
        if (on & (1u << g)) {
            gate(g) = value;
        }
    }
}

// Speed time-out state, shared by vBLDC_CalcRPM (port-2 interrupt) and
// vBLDC_RPMTimeout (main loop, with interrupts masked).
uint32_t hallAIdle;      // time-base ticks since the last Hall A edge, up to hallAIdleAt
uint32_t hallAIdleAt;    // time-base count at which hallAIdle was brought up to date
uint8_t hallAStale;      // the gap since the last edge is longer than the time base measures

constexpr uint32_t kTimeBaseWrap = 0x10000;

void commutateFromMainLoop(uint8_t step, uint32_t mv)
{
    // One unit against the port-2 interrupt, which commutes too.
    __disable_irq();
    Motor.CMT_step = step;
    Motor.mv = mv;
    vBLDC_Commutate(static_cast<uint8_t>(Motor.CMT_step));
    __enable_irq();
}

}  // namespace

extern "C" {

void vBLDC_Commutate(uint8_t step)
{
    if (Motor.mv > Motor.max_mv) {
        Motor.mv = Motor.max_mv;
    }
    const uint32_t loadval = MOTOR_PERIOD - Motor.mv;
    if (Motor.sp == 0 || Motor.Enable == 0) {
        step = Motor.Brake ? CMT_BRAKE : CMT_OFF;
    }
    if (step < 6) {
        applyGates(kStepGates[step], loadval);
    } else if (step == CMT_BRAKE) {
        applyGates(kBrakeGates, MOTOR_MAX_PERIOD);
    } else {
        applyGates(0, HI_OFF);
    }
    if (step < 6 || step == CMT_BRAKE || step == CMT_OFF) {
        Motor.CMT_CNT = Motor.CMT_CNT + 1;
    }
}

void vBLDC_ReadHall(void)
{
    const uint32_t a = GPIO2->DATA & (1u << HALL_A_PIN);
    const uint32_t b = GPIO2->DATA & (1u << HALL_B_PIN);
    const uint32_t c = GPIO2->DATA & (1u << HALL_C_PIN);
    Motor.HALstate[0] = a | b | c;
    Motor.CMT_step = CMT_tbl[Motor.Direction][Motor.HALstate[0]];
    vBLDC_Commutate(static_cast<uint8_t>(Motor.CMT_step));
}

// The output reaches the bridge at each commutation. After a controller step
// with none since the step before (the rotor stands, or turns below about
// 250 rpm), the output is applied to the step the Hall lines show now; while
// edges come, doing it here too would only hold off the next one.
void vBLDC_ApplyOutput(void)
{
    static uint32_t commutations;
    if (Motor.CMT_CNT == commutations) {
        __disable_irq();
        vBLDC_ReadHall();
        __enable_irq();
    }
    commutations = Motor.CMT_CNT;
}

void vBLDC_Stop(void)
{
    H1REG = HI_OFF;
    L1REG = HI_OFF;
    H2REG = HI_OFF;
    L2REG = HI_OFF;
    H3REG = HI_OFF;
    L3REG = HI_OFF;
}

void vBLDC_CalcRPM(volatile _MOTORstr *ptr)
{
    const uint32_t currVal = TMR16B1->TC;
    // Modulo the 16-bit counter; equal counts are a whole wrap.
    const uint32_t deltaTicks = ((currVal - ptr->TMRval[0] - 1) & (kTimeBaseWrap - 1)) + 1;
    if (!hallAStale) {
        const uint32_t divisor = deltaTicks * ptr->PolePairs * 2;
        const uint32_t countsPerMinute = (SystemCoreClock / (TMR16B1->PR + 1)) * 60;
        ptr->RPM = divisor ? countsPerMinute / divisor : 0;
    }
    ptr->TMRval[0] = currVal;
    hallAIdle = 0;
    hallAIdleAt = currVal;
    hallAStale = 0;
}

void vBLDC_RPMTimeout(volatile _MOTORstr *ptr)
{
    __disable_irq();
    const uint32_t now = TMR16B1->TC;
    hallAIdle = hallAIdle + ((now - hallAIdleAt) & (kTimeBaseWrap - 1));
    hallAIdleAt = now;
    if (hallAIdle >= kTimeBaseWrap) {
        hallAIdle = kTimeBaseWrap;
        hallAStale = 1;
        ptr->RPM = 0;
    }
    __enable_irq();
}

void vBLDC_RampUp(volatile _MOTORstr *ptr, uint32_t max_RPM)
{
    static uint8_t force;
    static uint32_t duty;
    if (ptr->RampingUp && ptr->Enable) {
        force = static_cast<uint8_t>(force + 1);
        duty = duty + 50;
        commutateFromMainLoop(force % 6, duty);
    }
    if (ptr->RPM >= max_RPM) {
        ptr->RampingUp = 0;
        duty = 0;
    }
}

void vBLDC_Init(volatile _MOTORstr *ptr)
{
    // 0.2: at 0.5 the loop swings by 7 % below about 1,500 rpm, where a Hall A
    // interval takes most of a controller period.
    ptr->Kp = 2;
    ptr->Ki = 2;
    ptr->Kd = 0;
    ptr->sp = 3000;
    ptr->pv = 0;
    ptr->IntError = 0;
    ptr->LastError = 0;
    ptr->mv = 0;
    ptr->HALstate[0] = 0;
    ptr->HALstate[1] = 0;
    ptr->TMRval[0] = 0;
    ptr->TMRval[1] = 0;
    ptr->Deadtime = 0;
    ptr->Direction = CW;
    ptr->CMT_step = 1;
    ptr->Startup = 35;
    ptr->max_mv = MOTOR_MAX_PERIOD;
    ptr->PolePairs = 4;
    ptr->Brake = 0;
    ptr->Enable = 0;
    ptr->RPM = 0;
    ptr->RampingUp = 1;

    init_timer32PWM(TIMER0, MOTOR_PERIOD, MATCH0 | MATCH2 | MATCH3);
    init_timer16PWM(TIMER0, MOTOR_PERIOD, MATCH0 | MATCH1, 0);
    init_timer32PWM(TIMER1, MOTOR_PERIOD, MATCH0 | MATCH1);
    // The set-up leaves half-period matches, which would switch both gates of
    // a phase on together: all gates go off before any counter starts.
    vBLDC_Stop();
    enable_timer16(TIMER0);
    enable_timer32(TIMER0);
    enable_timer32(TIMER1);
}
}
