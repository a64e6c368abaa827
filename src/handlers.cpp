// Interrupt handlers of the application: the millisecond tick, and the port-2
// events (Hall edges commute the bridge, joystick keys drive the run state).
#include "BLDC.h"
#include "application.h"
#include "joystick.h"

namespace {

constexpr uint32_t kHallA = 1u << HALL_A_PIN;
constexpr uint32_t kHallAny = kHallA | 1u << HALL_B_PIN | 1u << HALL_C_PIN;
constexpr uint32_t kSetPointStep = 50;
constexpr uint32_t kSetPointMax = 4100;

constexpr uint32_t kKeys = JOY_L_PIN - JOY_C_PIN + 1;
constexpr uint32_t kEdgeCountMask = 0x7FFF;

// Tick count of each key line's last edge; as if quiet since long before reset.
uint32_t keyEdgeAt[kKeys] = {
    0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS,
};

// A key as the handlers see it, released at reset. The port-2 handler writes
// edges and pressed, the tick writes settled. The counts wrap: far more edges
// than a line makes between two ticks.
struct KeyState {
    uint16_t edges;     // edges of its line handled so far
    uint16_t settled;   // (edges << 1) | 1 when the line was low, sampled after that many edges
    bool pressed;       // the key's stable state
};
KeyState keyState[kKeys];
// Cleared by the port-2 handler at a key edge and at reset, set by the tick
// before it samples the lines: the first tick learns the levels that keys held
// through reset give.
volatile bool keysSampled;

// The first edge after the key's line has been quiet for the debounce time is
// the change of the key's stable state: a press when it was released, a
// release when it was pressed. The line is not read here: a contact that
// chatters may be open again before a read. The state before the edge is the
// level the tick saw after the last edge, when it saw one, else the state the
// last change left. Other edges are bounce.
bool keyPressed(uint32_t pin)
{
    KeyState &k = keyState[pin - JOY_C_PIN];
    uint32_t &last = keyEdgeAt[pin - JOY_C_PIN];
    const uint32_t now = SysTick_cntr;
    const bool quiet = now - last >= JOY_DEBOUNCE_MS;
    const uint32_t edges = k.edges;
    const uint32_t settled = k.settled;
    last = now;
    k.edges = static_cast<uint16_t>(edges + 1);
    keysSampled = false;
    if (!quiet) {
        return false;
    }
    const bool wasPressed = (settled >> 1) == (edges & kEdgeCountMask) ? (settled & 1) != 0 : k.pressed;
    k.pressed = !wasPressed;
    return k.pressed;
}

// After key edges, notes each key's line level with the number of edges it
// follows. A sample is kept only when no edge of that key came between the
// count and the level, handled or still pending, so it is the level the line
// has held since; an edge after the flag was set clears it again.
void settleKeys(void)
{
    if (keysSampled) {
        return;
    }
    keysSampled = true;
    uint32_t edges[kKeys];
    for (uint32_t k = 0; k < kKeys; ++k) {
        edges[k] = keyState[k].edges;
    }
    const uint32_t level = GPIO2->DATA;
    const uint32_t pending = GPIO2->RIS;
    for (uint32_t k = 0; k < kKeys; ++k) {
        const uint32_t bit = 1u << (JOY_C_PIN + k);
        if ((pending & bit) == 0 && keyState[k].edges == edges[k]) {
            keyState[k].settled = static_cast<uint16_t>((edges[k] << 1) | ((level & bit) == 0 ? 1u : 0u));
        }
    }
}

void startStop(void)
{
    if (Motor.Enable) {
        Motor.Enable = 0;
        Motor.RPM = 0;
        Motor.RampingUp = 0;
        // De-energise now: a stalled rotor gives no Hall edge to do it.
        vBLDC_Commutate(CMT_OFF);
    } else {
        Motor.Enable = 1;
        Motor.CMT_CNT = 0;
        Motor.RampingUp = 1;
        show_graph = 1;
        show_temperature = 1;
    }
}

void onKey(uint32_t pin)
{
    switch (pin) {
    case JOY_C_PIN:
    case JOY_L_PIN:
        startStop();
        break;
    case JOY_U_PIN:
        Motor.sp = Motor.sp + kSetPointStep;
        if (Motor.sp > kSetPointMax - 1) {
            Motor.sp = kSetPointMax;
        }
        break;
    case JOY_D_PIN:
        Motor.sp = Motor.sp >= kSetPointStep ? Motor.sp - kSetPointStep : 0;
        break;
    case JOY_R_PIN:
        Motor.Direction = Motor.Direction == CW ? CCW : CW;
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

volatile uint32_t SysTick_cntr;

void SysTick_Handler(void)
{
    SysTick_cntr = SysTick_cntr + 1;
    settleKeys();
}

// Every event in one reading of MIS is handled, and only those bits are
// cleared: an edge that comes meanwhile stays pending for the next entry.
void PIOINT2_IRQHandler(void)
{
    const uint32_t regVal = GPIO2->MIS;
    if (regVal & kHallA) {
        vBLDC_CalcRPM(&Motor);
    }
    if (regVal & kHallAny) {
        vBLDC_ReadHall();
    }
    for (uint32_t pin = JOY_C_PIN; pin <= JOY_L_PIN; ++pin) {
        if ((regVal & (1u << pin)) && keyPressed(pin)) {
            onKey(pin);
        }
    }
    GPIO2->IC = regVal;
}
}
