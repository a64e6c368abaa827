// The bridge side of commutation, shared by the motor module and the entry of
// the port-2 handler, which applies a Hall edge's driving step itself so that
// the bridge follows the edge within 150 cycles.
//
// A match output is latched on the chip: a gate written off while on stays on
// to the end of its PWM cycle. So a gate disarmed less than one cycle ago may
// still be on, and the opposite switch of its phase is armed only once that
// phase's timer has begun a new cycle.
#ifndef COMMUTATION_H
#define COMMUTATION_H

#include <cstdint>

#include "BLDC.h"

namespace commutation {

// Gate channels: bit 2p is the high side of phase p + 1, bit 2p + 1 its low side.
enum Gate : uint8_t { H1, L1, H2, L2, H3, L3 };

constexpr uint8_t bit(Gate g)
{
    return static_cast<uint8_t>(1u << g);
}

constexpr uint8_t kHighSides = bit(H1) | bit(H2) | bit(H3);

// The other switch of the same phase, for every gate in `gates`.
constexpr uint8_t opposite(uint8_t gates)
{
    return static_cast<uint8_t>((gates & kHighSides) << 1 | (gates >> 1 & kHighSides));
}

constexpr uint32_t kHallLines = 1u << HALL_A_PIN | 1u << HALL_B_PIN | 1u << HALL_C_PIN;

// What each Hall pattern asks of the bridge while driving, by Direction * 8 +
// pattern: the opposite switches of its two gates (kNoStep for patterns 0 and
// 7), and the match registers of its high-side and its low-side gate.
struct HallSteps {
    uint8_t opposites[16];
    uint32_t reg[16][2];
};
extern const HallSteps kHallSteps;

// Set in `armed` and `maybeOn` at all times and in the opposites of no
// driving step, so that patterns 0 and 7 always leave the fast path.
constexpr uint8_t kNoStep = 0x80;

struct BridgeState {
    uint32_t period;        // MOTOR_PERIOD, from the core clock at initialisation
    uint32_t armedReg[2];   // match registers of the armed high and low gate of a driving step
    uint16_t quietAt;       // time-base count from which the `lingering` gates are surely off
    uint8_t armed;          // gates the last commutation armed, with kNoStep
    uint8_t maybeOn;        // armed and lingering gates, with kNoStep; read as armed + 1
    uint8_t lingering;      // gates disarmed since the quiet time before `quietAt`: maybe on until then
    uint16_t quietCounts;   // time-base counts after which a disarmed gate is surely off
    uint32_t brakeMatch;    // MOTOR_MAX_PERIOD, from the core clock at initialisation
};
extern BridgeState bridge;

// 1 while the last commutation left a driving step applied.
inline bool driving()
{
    constexpr uint8_t kGates = 0x3F;
    return (bridge.armed & kGates) != 0;
}

// What the Hall path has seen of the lines, for the plausibility checks; only
// the port-2 handler writes it (the start and reverse keys included). Times
// marked extended are counts of the time base carried past its 16 bits, so
// that a line quiet for longer than a wrap never looks as if it had just changed.
struct HallWatch {
    uint32_t steps;         // moves to the next valid pattern on (no return, no jump): the rotor turns
    uint8_t pattern;        // the lines as last read
    uint8_t invalid;        // 1 while the pattern is 0 or 7
    uint16_t invalidAt;     // time-base count at which it became 0 or 7
    uint8_t valid;          // the last valid pattern
    uint8_t previous;       // the valid pattern before it
    uint8_t since[3][3];    // [line][other]: changes of `other` since `line` last changed, saturating
    uint32_t edgeAt;        // extended count of the last change of the lines
    uint32_t changedAt[3];  // extended count of each line's last change between valid patterns
    uint32_t forwardSteps;  // one-line moves in Direction so far
    uint32_t turnedAt;      // extended count of the last of them
    uint32_t turnCounts;    // counts between the last two, 0 unless they came in a row
    uint8_t forwardRun;     // 1 while the last one-line move was one in Direction
};
extern HallWatch hallWatch;

bool invalidPattern(uint32_t hall);   // 0 or 7
// A reversal: the moves seen so far are no turning in the new Direction.
inline void forgetTurning()
{
    hallWatch.forwardRun = 0;
    hallWatch.turnCounts = 0;
}
// The motor is enabled with a set-point: the bridge is to drive.
bool drivingWanted();
// Stops the motor for `fault` from either context (in the main loop with the
// port-2 interrupt masked): Enable cleared, the bridge off.
void faultStop(uint8_t fault, uint32_t stamp);

// The rest of a Hall edge that the entry of the port-2 handler saw at `stamp`
// (`entry`: bits 0-2 the Hall pattern it read, kApplied when it has applied
// the driving step itself, kAppliedOff when it has switched the bridge off):
// the record, any commutation the entry left, and the speed on Hall A.
constexpr uint32_t kApplied = 0x100, kAppliedOff = 0x200;
void finishHallEdge(uint32_t events, uint32_t entry, uint32_t stamp);
// After the handler has cleared the flags `cleared`: an edge of one of those
// lines since its read of the lines lost its flag, so the lines are read again
// and such an edge is handled now (else a glitch's second edge goes unseen).
void finishClearedEdges(uint32_t cleared);
// Applies a step from any context.
void commutate(uint8_t step, uint32_t stamp);

inline volatile uint32_t &reg(uint32_t address)
{
    return *reinterpret_cast<volatile uint32_t *>(address);
}

}  // namespace commutation

extern "C" {
// The port-2 handler after its entry: `stamp` the time-base count at entry,
// `events` GPIO2 MIS, `hallEntry` as for finishHallEdge.
void vPort2_Events(uint32_t stamp, uint32_t events, uint32_t hallEntry);
}

#endif
