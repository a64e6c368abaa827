// Entry of the port-2 interrupt: the time stamp, the event word and, for a
// Hall edge that asks for the driving step next to the one applied (every
// edge of a turning rotor) or, while disabled without Brake, for off, the
// bridge writes themselves, so that the last gate write comes soon after the
// interrupt is pending (at most 150 cycles; the hall latency test measures
// it). Every other case, the Hall checks and all bookkeeping are left to
// vPort2_Events.
#include "commutation.h"

namespace {

using commutation::bridge;
using commutation::kHallSteps;
using commutation::reg;

// The six gates off: the disabled bridge, which flips no phase.
uint32_t switchOff(uint32_t entry)
{
    H1REG = HI_OFF;
    L1REG = HI_OFF;
    H2REG = HI_OFF;
    L2REG = HI_OFF;
    H3REG = HI_OFF;
    L3REG = HI_OFF;
    return entry | commutation::kAppliedOff;
}

// The step of Hall pattern `entry` where it exchanges one switch of the step
// applied and that switch's phase is quiet: the one that goes off, then the two on.
__attribute__((always_inline)) inline uint32_t drive(uint32_t entry, uint32_t stamp)
{
    const uint32_t index = Motor.Direction * 8u + entry;
    const bool lingers = static_cast<int16_t>(static_cast<uint16_t>(stamp - bridge.quietAt)) < 0;
    const uint8_t maybeOn = lingers ? bridge.maybeOn : bridge.armed;
    if (kHallSteps.opposites[index] & maybeOn) {
        return entry;   // a phase would flip, or pattern 0 or 7
    }
    uint32_t mv = Motor.mv;
    if (mv > Motor.max_mv) {
        mv = Motor.max_mv;
        Motor.mv = mv;   // the clamp stays in the record
    }
    const uint32_t load = bridge.period - mv;
    const uint32_t high = kHallSteps.reg[index][0], low = kHallSteps.reg[index][1];
    // The high side stays: the low one goes off; else the high one.
    reg(high == bridge.armedReg[0] ? bridge.armedReg[1] : bridge.armedReg[0]) = HI_OFF;
    reg(high) = load;
    reg(low) = load;
    return entry | commutation::kApplied;
}

}  // namespace

extern "C" void PIOINT2_IRQHandler(void)
{
    const uint32_t stamp = TMR16B1->TC;
    const uint32_t events = GPIO2->MIS;
    uint32_t entry = 0;
    if (events & commutation::kHallLines) {
        entry = GPIO2->MASKED_ACCESS[commutation::kHallLines];
        if (Motor.Enable != 0 && Motor.sp != 0) {
            entry = drive(entry, stamp);
        } else if (Motor.Brake == 0) {
            entry = switchOff(entry);
        }
    }
    vPort2_Events(stamp, events, entry);
}
