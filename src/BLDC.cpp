// Motor control: the motor record, six-step commutation of the bridge, the
// speed measurement on Hall A edges and the open-loop start ramp.
#include "BLDC.h"

#include "application.h"
#include "commutation.h"
#include "timer16.h"
#include "timer32.h"

extern "C" {

volatile _MOTORstr Motor;
volatile uint8_t motor_fault;

// Row: Direction; column: Hall pattern (bit 0 Hall A, bit 1 B, bit 2 C).
constexpr uint8_t CMT_tbl[2][8] = {
    {CMT_INVALID, 2, 0, 1, 4, 3, 5, CMT_INVALID},
    {CMT_INVALID, 5, 3, 4, 1, 0, 2, CMT_INVALID},
};
}

namespace {

// Speed time-out state in an extended (32-bit) count of the time base. Each
// variable has one writer, so that the main loop need not mask interrupts:
// the clock is the main loop's, the edge's time and speed the Hall A edge's.
volatile uint32_t hallAClock;     // extended count at the last vBLDC_RPMTimeout
volatile uint32_t hallAEdgeAt;    // extended count at the last Hall A edge
volatile uint32_t hallASpeed;     // what that edge left in RPM
uint32_t countsPerMinute;   // time-base counts a minute, from the core clock at initialisation
uint32_t stoppedLeastCounts, stoppedMostCounts;   // MOTOR_STOPPED_MS and MOTOR_HELD_MS in counts
volatile uint32_t starts;   // starts so far; only vBLDC_Start writes it

constexpr uint32_t kTimeBaseWrap = 0x10000;

void restartHallAInterval(volatile _MOTORstr *ptr, uint32_t currVal);

// The time base's count `count` as an extended count, from the later of the
// last check and `edgeAt`, an extended count of an edge; one of them is less
// than a wrap ago while vBLDC_RPMTimeout runs every 10 ms.
inline uint32_t extendedCount(uint32_t edgeAt, uint32_t count)
{
    const uint32_t clock = hallAClock;
    const uint32_t base = static_cast<int32_t>(edgeAt - clock) > 0 ? edgeAt : clock;
    return base + ((count - base) & (kTimeBaseWrap - 1));
}

}  // namespace

namespace commutation {

namespace {

// The two gates each driving step switches on: one high side, one low side.
constexpr uint8_t kStepGates[6] = {
    bit(H1) | bit(L2), bit(H3) | bit(L2), bit(H3) | bit(L1),
    bit(H2) | bit(L1), bit(H2) | bit(L3), bit(H1) | bit(L3),
};

constexpr uint8_t stepGates(uint8_t step)
{
    return step < 6 ? kStepGates[step] : step == CMT_BRAKE ? kHighSides : 0;
}

// Match register of each gate channel, in the order of Gate.
constexpr uint32_t kGateReg[6] = {
    TMR32B0_BASE + 0x20, TMR32B0_BASE + 0x24, TMR16B0_BASE + 0x18,
    TMR16B0_BASE + 0x1C, TMR32B1_BASE + 0x18, TMR32B1_BASE + 0x1C,
};
// The counter of the timer that carries gate `g`.
constexpr uint32_t timerCount(unsigned g)
{
    constexpr uint32_t kTcOffset = 0x08;
    return (kGateReg[g] & ~0xFFu) + kTcOffset;
}

// Registers of a driving step's high and low gate; H1REG twice for anything
// else (written off by the fast path, which it can only be already).
constexpr void stepRegs(uint8_t on, uint32_t (&regs)[2])
{
    regs[0] = regs[1] = kGateReg[H1];
    if (on == 0 || (on & kHighSides) == kHighSides) {
        return;
    }
    for (int g = 0; g < 6; ++g)
        if (on >> g & 1)
            regs[g & 1] = kGateReg[g];
}

constexpr HallSteps hallSteps()
{
    HallSteps t{};
    for (int d = 0; d < 2; ++d)
        for (int h = 0; h < 8; ++h) {
            const uint8_t on = stepGates(CMT_tbl[d][h]);
            t.opposites[d * 8 + h] = on ? opposite(on) : kNoStep;
            stepRegs(on, t.reg[d * 8 + h]);
        }
    return t;
}

// The longest a commutation takes from its time stamp to its last off write, in
// core cycles, with a wide margin.
constexpr uint32_t kCommutationSpan = 200;

void writeGates(uint8_t on, uint32_t value)
{
    for (unsigned g = 0; g < 6; ++g) {
        reg(kGateReg[g]) = on >> g & 1 ? value : HI_OFF;
    }
}

// The flipping gates go on one by one, each as soon as its phase's timer has
// started a new cycle (its counter reads lower than before): at most one cycle.
void armAfterCycleStart(uint8_t flips, uint32_t value)
{
    uint32_t last[6];
    for (unsigned g = 0; g < 6; ++g) {
        last[g] = reg(timerCount(g));
    }
    while (flips) {
        for (unsigned g = 0; g < 6; ++g) {
            if (!(flips >> g & 1)) {
                continue;
            }
            const uint32_t count = reg(timerCount(g));
            if (count < last[g]) {
                reg(kGateReg[g]) = value;
                flips = static_cast<uint8_t>(flips & ~(1u << g));
            }
            last[g] = count;
        }
    }
}

// Every gate disarmed before `bridge.quietAt` is off by `stamp`. The sign of
// the 16-bit difference: a gap longer than half the time base's wrap reads as
// not yet quiet, which only costs a wait.
bool quiet(uint32_t stamp)
{
    return static_cast<int16_t>(static_cast<uint16_t>(stamp - bridge.quietAt)) >= 0;
}

void settle(uint8_t on, uint8_t lingering, uint32_t stamp, uint32_t hallIndex);

// Switches the gates `on` on at match `value` and all others off, in the
// order H1 to L3; a gate whose opposite may still be on gets its value only
// after its phase's cycle start. Which gate comes first is no matter then: no
// phase ever has a gate armed while its other gate may be on.
// `hallIndex`: where kHallSteps has the registers of the step (0 for none).
void applyGates(uint8_t on, uint32_t value, uint32_t stamp, uint32_t hallIndex)
{
    const uint8_t maybeOn = quiet(stamp) ? bridge.armed : bridge.maybeOn;
    const uint8_t flips = on & opposite(maybeOn);
    writeGates(static_cast<uint8_t>(on & ~flips), value);
    if (flips) {
        armAfterCycleStart(flips, value);
    }
    // A flipped phase has seen a cycle start since both its gates were last off.
    const uint8_t settled = static_cast<uint8_t>(flips | opposite(flips));
    settle(on, static_cast<uint8_t>(maybeOn & ~settled), stamp, hallIndex);
}

uint32_t timeBase(void)
{
    return TMR16B1->TC;
}

void countCommutation(uint8_t step)
{
    static_assert((CMT_BRAKE | 1) == CMT_OFF);
    if (step < 6 || (step | 1) == CMT_OFF) {
        Motor.CMT_CNT = Motor.CMT_CNT + 1;
    }
}

}  // namespace

constexpr HallSteps kHallSteps = hallSteps();
BridgeState bridge;
HallWatch hallWatch;

namespace {

void settle(uint8_t on, uint8_t lingering, uint32_t stamp, uint32_t hallIndex)
{
    constexpr uint8_t kGates = 0x3F;
    bridge.lingering = static_cast<uint8_t>(lingering & ~on & kGates);
    bridge.armed = static_cast<uint8_t>(on | kNoStep);
    bridge.maybeOn = static_cast<uint8_t>(bridge.armed | bridge.lingering);
    bridge.quietAt = static_cast<uint16_t>(stamp + bridge.quietCounts);
    bridge.armedReg[0] = kHallSteps.reg[hallIndex][0];
    bridge.armedReg[1] = kHallSteps.reg[hallIndex][1];
}

// The CW Hall pattern of each driving step: its entry in kHallSteps.
constexpr uint8_t kCwPattern[6] = {5, 4, 6, 2, 3, 1};

// The pattern that follows each pattern when the rotor turns in each Direction.
struct NextPatterns {
    uint8_t of[2][8];
};
constexpr NextPatterns nextPatterns()
{
    NextPatterns t{};
    for (unsigned i = 0; i < 6; ++i) {
        t.of[CW][kCwPattern[i]] = kCwPattern[(i + 1) % 6];
        t.of[CCW][kCwPattern[i]] = kCwPattern[(i + 5) % 6];
    }
    return t;
}
constexpr NextPatterns kNextPattern = nextPatterns();

// The lines of `moved` whose change is not within a glitch's time of their
// last (the pulse's return, and each pulse after it in a train): a glitch
// train moves a line once, while a turning rotor moves each line every
// three sectors.
uint32_t unglitched(uint32_t moved, uint32_t at)
{
    HallWatch &w = hallWatch;
    for (unsigned line = 0; line < 3; ++line) {
        if (moved >> line & 1) {
            const bool glitch = at - w.changedAt[line] <= HALL_INVALID_COUNTS;
            w.changedAt[line] = at;
            moved &= glitch ? ~(1u << line) : ~0u;
        }
    }
    return moved;
}

// Counts, for each line that stays, the change `moved` of the others: true
// when one line has stayed while the others changed HALL_STUCK_CHANGES times.
bool countStays(uint32_t moved)
{
    bool stuck = false;
    for (unsigned line = 0; line < 3; ++line) {
        uint8_t(&since)[3] = hallWatch.since[line];
        if (moved >> line & 1) {
            since[0] = since[1] = since[2] = 0;
            continue;
        }
        for (unsigned other = 0; other < 3; ++other) {
            if ((moved >> other & 1) && since[other] < HALL_STUCK_CHANGES) {
                since[other] = static_cast<uint8_t>(since[other] + 1);
            }
        }
        // The line's own count is 0: it is reset whenever the line changes.
        stuck = stuck || since[0] + since[1] + since[2] >= HALL_STUCK_CHANGES;
    }
    return stuck;
}

// A move of one line to `hall` at extended count `at`. In Direction it is a
// turn, and its interval counts when the move before was one too; against
// Direction the rotor does not turn as it is driven.
void noteMove(uint32_t hall, uint32_t at)
{
    HallWatch &w = hallWatch;
    if (kNextPattern.of[Motor.Direction][w.valid] != hall) {
        forgetTurning();
        return;
    }
    w.turnCounts = w.forwardRun ? at - w.turnedAt : 0;
    w.forwardRun = 1;
    w.turnedAt = at;
    w.forwardSteps = w.forwardSteps + 1;
}

// Notes the lines that changed since the last read; true when the lines
// cannot come from a sound sensor: a pattern of 0 or 7 left after longer than
// a glitch, or a line that stays while the others go on. A glitch back to the
// valid pattern it left through 0 or 7 is no change.
bool implausible(uint32_t hall, uint32_t stamp)
{
    HallWatch &w = hallWatch;
    if (hall == w.pattern) {
        return false;
    }
    w.pattern = static_cast<uint8_t>(hall);
    const bool lasted = w.invalid && static_cast<uint16_t>(stamp - w.invalidAt) > HALL_INVALID_COUNTS;
    w.invalid = invalidPattern(hall);
    if (w.invalid) {
        w.invalidAt = static_cast<uint16_t>(stamp);
        return lasted;
    }
    const uint32_t moved = hall ^ w.valid;
    if (moved == 0) {
        return lasted;
    }
    const uint32_t at = extendedCount(w.edgeAt, stamp);
    w.edgeAt = at;
    const uint32_t turned = unglitched(moved, at);
    bool stuck = false;
    if (turned != 0) {
        if (turned == moved && (moved & (moved - 1)) == 0) {
            // One line on, not back where it came from: the rotor has turned a sector.
            w.steps = w.steps + (hall != w.previous);
            noteMove(hall, at);
        }
        stuck = countStays(turned);
    }
    w.previous = w.valid;
    w.valid = static_cast<uint8_t>(hall);
    return stuck || lasted;
}
}  // namespace

bool invalidPattern(uint32_t hall)
{
    return hall == 0 || hall == kHallLines;
}

bool drivingWanted()
{
    return Motor.Enable != 0 && Motor.sp != 0;
}

void faultStop(uint8_t fault, uint32_t stamp)
{
    motor_fault = fault;
    Motor.Enable = 0;
    Motor.RampingUp = 0;
    Motor.RPM = 0;
    commutate(CMT_OFF, stamp);
}

void commutate(uint8_t step, uint32_t stamp)
{
    if (Motor.mv > Motor.max_mv) {
        Motor.mv = Motor.max_mv;
    }
    const uint32_t load = bridge.period - Motor.mv;
    if (Motor.sp == 0 || Motor.Enable == 0) {
        step = Motor.Brake ? CMT_BRAKE : CMT_OFF;
    }
    applyGates(stepGates(step), step == CMT_BRAKE ? bridge.brakeMatch : load, stamp,
               step < 6 ? 8u + kCwPattern[step] : 0u);
    countCommutation(step);
}

void finishHallEdge(uint32_t events, uint32_t entry, uint32_t stamp)
{
    const uint32_t hall = entry & kHallLines;
    const uint32_t index = Motor.Direction * 8u + hall;
    Motor.HALstate[0] = hall;
    Motor.CMT_step = CMT_tbl[Motor.Direction][hall];
    const uint8_t maybeOn = quiet(stamp) ? bridge.armed : bridge.maybeOn;
    if (entry & kApplied) {
        // As the entry found them: the gates armed and those it disarmed lingering.
        settle(opposite(kHallSteps.opposites[index]), maybeOn, stamp, index);
        countCommutation(static_cast<uint8_t>(Motor.CMT_step));
    } else if (entry & kAppliedOff) {
        settle(0, maybeOn, stamp, 0);
        countCommutation(CMT_OFF);
    } else {
        commutate(static_cast<uint8_t>(Motor.CMT_step), stamp);
    }
    if (events & (1u << HALL_A_PIN)) {
        // Turning, B and C each change once between two Hall A edges: an edge
        // without them (a glitch, its second edge, a reversal) is no reading.
        const uint8_t(&sinceA)[3] = hallWatch.since[0];
        if (sinceA[1] != 0 && sinceA[2] != 0) {
            vBLDC_SpeedAt(&Motor, stamp);
        } else {
            restartHallAInterval(&Motor, stamp);
        }
    }
    if (implausible(hall, stamp) && drivingWanted()) {
        faultStop(MOTOR_FAULT_HALL, stamp);
    }
}

void finishClearedEdges(uint32_t cleared)
{
    const uint32_t hall = GPIO2->MASKED_ACCESS[kHallLines];
    const uint32_t missed = (hall ^ hallWatch.pattern) & cleared;
    if (missed) {
        finishHallEdge(missed, hall, timeBase());
    }
}

}  // namespace commutation

using commutation::bridge;
using commutation::timeBase;

namespace {

// A Hall A edge that is no reading: the next interval starts from it.
void restartHallAInterval(volatile _MOTORstr *ptr, uint32_t currVal)
{
    hallAEdgeAt = extendedCount(hallAEdgeAt, currVal);
    ptr->TMRval[0] = currVal;
}

void commutateFromMainLoop(uint8_t step, uint32_t mv)
{
    // One unit against the port-2 interrupt, which commutes too.
    __disable_irq();
    Motor.CMT_step = step;
    Motor.mv = mv;
    vBLDC_Commutate(static_cast<uint8_t>(Motor.CMT_step));
    __enable_irq();
}

// The step of the Hall lines with output `mv`, as one unit against the
// port-2 interrupt.
void commutateLinesFromMainLoop(uint32_t mv)
{
    __disable_irq();
    Motor.mv = mv;
    vBLDC_ReadHall();
    __enable_irq();
}

}  // namespace

extern "C" {

void vBLDC_Commutate(uint8_t step)
{
    commutation::commutate(step, timeBase());
}

void vBLDC_ReadHall(void)
{
    const uint32_t hall = GPIO2->MASKED_ACCESS[commutation::kHallLines];
    commutation::finishHallEdge(0, hall, timeBase());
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

void vBLDC_SpeedAt(volatile _MOTORstr *ptr, uint32_t currVal)
{
    const uint32_t lastAt = hallAEdgeAt;
    const uint32_t at = extendedCount(lastAt, currVal);
    uint32_t speed = 0;
    // After a gap the 16-bit count cannot measure, no reading.
    if (at - lastAt < kTimeBaseWrap) {
        // Modulo the 16-bit counter; equal counts are a whole wrap.
        const uint32_t deltaTicks = ((currVal - ptr->TMRval[0] - 1) & (kTimeBaseWrap - 1)) + 1;
        const uint32_t divisor = deltaTicks * ptr->PolePairs * 2;
        speed = divisor ? countsPerMinute / divisor : 0;
    }
    // Faster than the motor turns: a glitch, whose edge the next interval starts from.
    if (speed <= MOTOR_RPM_PLAUSIBLE) {
        ptr->RPM = speed;
        hallASpeed = speed;
    }
    ptr->TMRval[0] = currVal;
    hallAEdgeAt = at;
}

void vBLDC_Stop(void)
{
    commutation::applyGates(0, HI_OFF, timeBase(), 0);
}

void vBLDC_CalcRPM(volatile _MOTORstr *ptr)
{
    vBLDC_SpeedAt(ptr, timeBase());
}

void vBLDC_RPMTimeout(volatile _MOTORstr *ptr)
{
    // The edge's time before the count: an edge after the count is not stale.
    uint32_t edgeAt = hallAEdgeAt;
    const uint32_t now = extendedCount(edgeAt, timeBase());
    hallAClock = now;
    if (now - edgeAt < kTimeBaseWrap) {
        return;
    }
    // An edge may come between any two of these instructions: each store is
    // followed by a look at the edge's time, and what an edge since has left
    // in RPM is put back.
    uint32_t speed = 0;
    for (;;) {
        ptr->RPM = speed;
        const uint32_t latest = hallAEdgeAt;
        if (latest == edgeAt) {
            return;
        }
        edgeAt = latest;
        speed = hallASpeed;
    }
}

// At the set-point the PI controller takes over from the output the ramp has
// reached, so that the rotor keeps its speed.
void vBLDC_RampUp(volatile _MOTORstr *ptr, uint32_t max_RPM)
{
    static uint8_t force;
    static uint32_t duty, startOf, turnsAt;
    // Each start ramps from nothing, also after a stop in the ramp (a key, a fault).
    if (startOf != starts) {
        startOf = starts;
        duty = 0;
    }
    if (ptr->RampingUp && ptr->Enable) {
        duty = duty + 50;
        // A rotor that has turned as driven since the last step goes on with
        // the lines' step: a forced step against it brakes it, and a load may
        // then hold it until the next.
        if (commutation::hallWatch.forwardSteps != turnsAt) {
            commutateLinesFromMainLoop(duty);
        } else {
            force = static_cast<uint8_t>(force + 1);
            commutateFromMainLoop(force % 6, duty);
        }
    }
    turnsAt = commutation::hallWatch.forwardSteps;
    if (ptr->RPM >= vBLDC_Target(max_RPM)) {
        if (ptr->RampingUp) {
            vPID_Continue(ptr, ptr->mv);
        }
        ptr->RampingUp = 0;
        duty = 0;
    }
}

uint32_t vBLDC_Target(uint32_t sp)
{
    return sp != 0 && sp < MOTOR_SP_LOWEST ? MOTOR_SP_LOWEST : sp;
}

void vBLDC_Start(volatile _MOTORstr *ptr)
{
    using commutation::hallWatch;
    motor_fault = MOTOR_FAULT_NONE;
    starts = starts + 1;
    __builtin_memset(hallWatch.since, 0, sizeof hallWatch.since);
    hallWatch.pattern = static_cast<uint8_t>(GPIO2->MASKED_ACCESS[commutation::kHallLines]);
    hallWatch.invalid = commutation::invalidPattern(hallWatch.pattern);
    const uint32_t stamp = timeBase();
    hallWatch.invalidAt = static_cast<uint16_t>(stamp);
    hallWatch.edgeAt = extendedCount(hallWatch.edgeAt, stamp);
    hallWatch.changedAt[0] = hallWatch.changedAt[1] = hallWatch.changedAt[2] =
        hallWatch.edgeAt - HALL_INVALID_COUNTS - 1;
    hallWatch.valid = hallWatch.previous = hallWatch.invalid ? 0 : hallWatch.pattern;
    commutation::forgetTurning();
    ptr->Enable = 1;
}

namespace {

// A Hall pattern of 0 or 7 since longer than a glitch.
bool invalidLasts(uint32_t stamp)
{
    using commutation::hallWatch;
    return hallWatch.invalid && static_cast<uint16_t>(stamp - hallWatch.invalidAt) > HALL_INVALID_COUNTS;
}

// The rotor turned while driven (two moves in Direction in a row, since the
// output drives a current: `turnsFrom` the moves before) and has made no move
// since MOTOR_STOPPED_TURNS times the last interval, or MOTOR_STOPPED_MS.
bool stoppedTurning(uint32_t turnsFrom)
{
    using commutation::hallWatch;
    const uint32_t interval = hallWatch.turnCounts;
    if (interval == 0 || hallWatch.forwardSteps - turnsFrom < 2 || interval > stoppedMostCounts / MOTOR_STOPPED_TURNS) {
        return false;
    }
    const uint32_t bound = interval * MOTOR_STOPPED_TURNS > stoppedLeastCounts ? interval * MOTOR_STOPPED_TURNS
                                                                                : stoppedLeastCounts;
    const uint32_t turnedAt = hallWatch.turnedAt;
    return extendedCount(turnedAt, timeBase()) - turnedAt > bound;
}

}  // namespace

void vBLDC_Supervise(volatile _MOTORstr *ptr)
{
    static uint32_t steps, quietSince, turnsFrom;
    const uint32_t now = SysTick_cntr;
    // Both switches of a step are pulsed together, so a phase pair sees
    // (2 mv / period - 1) of the supply: at half the period or less no current
    // flows, and the held time counts only above it.
    const bool pushes = ptr->Enable != 0 && ptr->sp != 0 && ptr->mv * 2 > bridge.period;
    if (!pushes || commutation::hallWatch.steps - steps >= MOTOR_TURN_STEPS) {
        steps = commutation::hallWatch.steps;
        quietSince = now;
    }
    if (!pushes) {
        turnsFrom = commutation::hallWatch.forwardSteps;
    }
    const bool held = pushes && now - quietSince >= MOTOR_HELD_MS;
    if (!held && !invalidLasts(timeBase()) && !(pushes && stoppedTurning(turnsFrom))) {
        return;
    }
    // Again with the port-2 interrupt masked: an edge or a key may have come since.
    __disable_irq();
    const uint32_t stamp = timeBase();
    const bool invalid = invalidLasts(stamp);
    const bool stopped = held ? commutation::hallWatch.steps - steps < MOTOR_TURN_STEPS : stoppedTurning(turnsFrom);
    if (commutation::drivingWanted() && (invalid || stopped)) {
        commutation::faultStop(invalid ? MOTOR_FAULT_HALL : MOTOR_FAULT_HELD, stamp);
    }
    __enable_irq();
}

void vBLDC_Init(volatile _MOTORstr *ptr)
{
    // 0.2: at 0.5 the loop does not settle within 2 % at 1,000 rpm and below
    // (it stands still at 300 rpm and below), where a Hall A interval takes
    // most of a controller period or more (loop_figures --kp 5 setpoints).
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
    bridge.period = MOTOR_PERIOD;
    bridge.brakeMatch = bridge.period * 9 / 10;   // MOTOR_MAX_PERIOD
    // One cycle of a bridge timer counts 0 to MOTOR_PERIOD; a disarmed gate is
    // off once that much and a commutation's span have passed, whatever the
    // phase of the time base's count.
    bridge.quietCounts =
        static_cast<uint16_t>((bridge.period + 1 + commutation::kCommutationSpan) / (TMR16B1->PR + 1) + 2);
    countsPerMinute = (SystemCoreClock / (TMR16B1->PR + 1)) * 60;
    stoppedLeastCounts = countsPerMinute / 60000 * MOTOR_STOPPED_MS;
    stoppedMostCounts = countsPerMinute / 60000 * MOTOR_HELD_MS;
    ptr->max_mv = bridge.brakeMatch;
    ptr->PolePairs = 4;
    ptr->Brake = 0;
    ptr->Enable = 0;
    ptr->RPM = 0;
    ptr->RampingUp = 1;

    init_timer32PWM(TIMER0, bridge.period, MATCH0 | MATCH2 | MATCH3);
    init_timer16PWM(TIMER0, bridge.period, MATCH0 | MATCH1, 0);
    init_timer32PWM(TIMER1, bridge.period, MATCH0 | MATCH1);
    // The set-up leaves half-period matches, which would switch both gates of
    // a phase on together: all gates go off before any counter starts.
    vBLDC_Stop();
    enable_timer16(TIMER0);
    enable_timer32(TIMER0);
    enable_timer32(TIMER1);
}
}
