// Entry of the port-2 interrupt: the time stamp, the event word and, for a
// Hall edge that asks for the driving step next to the one applied (every
// edge of a turning rotor) or, while disabled without Brake, for off, the
// bridge writes themselves. It is written
// instruction by instruction so that the last gate write comes at most 100
// cycles after the interrupt is pending (16 of them the core's entry); every
// other case, and all bookkeeping, is left to vPort2_Events.
//
// Only r0-r3 and r12 are free in a handler, so r4-r7 are saved; the branch to
// vPort2_Events keeps LR, so its return is the exception return.
#include <cstddef>

#include "commutation.h"

namespace {

using commutation::BridgeState;
using commutation::HallSteps;

static_assert(offsetof(BridgeState, maybeOn) == offsetof(BridgeState, armed) + 1);
static_assert(offsetof(HallSteps, reg) == 16);

constexpr uint32_t kTimeBaseTc = TMR16B1_BASE + 0x08;
constexpr uint32_t kMis = GPIO2_BASE + 0x8018;
constexpr uint32_t kHallRead = GPIO2_BASE + (commutation::kHallLines << 2);

}  // namespace

extern "C" __attribute__((naked)) void PIOINT2_IRQHandler(void)
{
    asm volatile(
        "   .syntax unified\n"
        "   ldr   r3, =%c[tc]\n"
        "   ldr   r0, [r3]\n"                  // stamp, first
        "   ldr   r3, =%c[mis]\n"
        "   ldr   r1, [r3]\n"                  // events
        "   lsls  r2, r1, #29\n"
        "   beq   3f\n"                        // no Hall line
        "   ldr   r3, =%c[hall]\n"
        "   ldr   r2, [r3]\n"                  // the three Hall lines in one read
        "   push  {r4-r7}\n"
        "   ldr   r7, =Motor\n"
        "   movs  r4, r7\n"
        "   adds  r4, %[enable]\n"             // beyond a byte load's reach from Motor
        "   ldrb  r3, [r4, #0]\n"              // Enable
        "   ldr   r5, [r7, %[sp]]\n"
        "   muls  r3, r5\n"                    // 0 unless Enable and sp (a product that wraps
        "   beq   5f\n"                        // to 0 is taken as disabled, which it checks again)
        "   ldrb  r4, [r4, %[direction]]\n"
        "   lsls  r4, r4, #3\n"
        "   adds  r4, r4, r2\n"                // Direction * 8 + pattern
        "   ldr   r6, =%c[bridge]\n"
        "   ldrh  r3, [r6, %[quietAt]]\n"
        "   subs  r3, r0, r3\n"
        "   lsls  r3, r3, #16\n"
        "   lsrs  r3, r3, #31\n"               // 1 while gates disarmed last may be on
        "   adds  r3, r3, r6\n"
        "   ldrb  r5, [r3, %[armed]]\n"        // armed, or armed and lingering
        "   ldr   r3, =%c[steps]\n"
        "   ldrb  r2, [r3, r4]\n"              // the step's opposite switches
        "   tst   r2, r5\n"
        "   bne   1f\n"                        // a phase would flip, or pattern 0 or 7
        "   ldr   r5, [r7, %[mv]]\n"
        "   ldr   r2, [r7, %[maxMv]]\n"
        "   cmp   r5, r2\n"
        "   bls   0f\n"
        "   movs  r5, r2\n"
        "   str   r2, [r7, %[mv]]\n"           // the clamp stays in the record
        "0: ldr   r2, [r6, %[period]]\n"
        "   subs  r5, r2, r5\n"                // loadval
        "   lsls  r2, r4, #3\n"
        "   adds  r3, r3, r2\n"
        "   ldr   r2, [r3, #16]\n"             // high gate's match register
        "   ldr   r3, [r3, #20]\n"             // low gate's match register
        "   ldr   r7, [r6, %[armedHigh]]\n"
        "   cmp   r2, r7\n"
        "   bne   4f\n"
        "   ldr   r7, [r6, %[armedLow]]\n"     // the high side stays: the low one goes off
        "4: ldr   r6, =%c[off]\n"
        "   str   r6, [r7]\n"
        "   str   r5, [r2]\n"
        "   str   r5, [r3]\n"
        "   ldr   r2, =%c[applied]\n"
        "   orrs  r4, r2\n"
        "1: movs  r2, r4\n"
        "2: pop   {r4-r7}\n"
        "3: ldr   r3, =vPort2_Events\n"
        "   bx    r3\n"
        // Disabled: without Brake the bridge goes off, which flips no phase.
        "5: ldrb  r3, [r4, %[brake]]\n"
        "   cmp   r3, #0\n"
        "   bne   2b\n"
        "   ldrb  r3, [r4, #0]\n"             // Enable again: a wrapped product is not disabled
        "   cmp   r3, #0\n"
        "   beq   6f\n"
        "   ldr   r3, [r7, %[sp]]\n"
        "   cmp   r3, #0\n"
        "   bne   2b\n"
        "6: ldr   r3, =%c[off]\n"
        "   ldr   r4, =%c[tmr32b0]\n"
        "   ldr   r5, =%c[tmr16b0]\n"
        "   ldr   r6, =%c[tmr32b1]\n"
        "   str   r3, [r4, #0x20]\n"          // H1REG
        "   str   r3, [r4, #0x24]\n"          // L1REG
        "   str   r3, [r5, #0x18]\n"          // H2REG
        "   str   r3, [r5, #0x1C]\n"          // L2REG
        "   str   r3, [r6, #0x18]\n"          // H3REG
        "   str   r3, [r6, #0x1C]\n"          // L3REG
        "   ldr   r3, =%c[appliedOff]\n"
        "   orrs  r2, r3\n"
        "   b     2b\n"
        "   .ltorg\n"
        :
        : [tc] "i"(kTimeBaseTc), [mis] "i"(kMis), [hall] "i"(kHallRead), [bridge] "i"(&commutation::bridge),
          [steps] "i"(&commutation::kHallSteps), [off] "i"(HI_OFF), [applied] "i"(commutation::kApplied),
          [appliedOff] "i"(commutation::kAppliedOff), [tmr32b0] "i"(TMR32B0_BASE), [tmr16b0] "i"(TMR16B0_BASE),
          [tmr32b1] "i"(TMR32B1_BASE), [enable] "i"(offsetof(_MOTORstr, Enable)), [sp] "i"(offsetof(_MOTORstr, sp)),
          [brake] "i"(offsetof(_MOTORstr, Brake) - offsetof(_MOTORstr, Enable)),
          [direction] "i"(offsetof(_MOTORstr, Direction) - offsetof(_MOTORstr, Enable)),
          [mv] "i"(offsetof(_MOTORstr, mv)), [maxMv] "i"(offsetof(_MOTORstr, max_mv)),
          [quietAt] "i"(offsetof(BridgeState, quietAt)), [armed] "i"(offsetof(BridgeState, armed)),
          [period] "i"(offsetof(BridgeState, period)), [armedHigh] "i"(offsetof(BridgeState, armedReg[0])),
          [armedLow] "i"(offsetof(BridgeState, armedReg[1])));
}
