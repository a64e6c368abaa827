// Joystick keys: inputs with pull-ups, interrupting on both edges so that the
// port-2 handler can tell a press from the bounce of a release, and each key's
// stable state, changed by the first edge after its line has been quiet.
#include "joystick.h"

#include "Mirel.h"
#include "application.h"
#include "gpio.h"
#include "system_Mirel.h"

namespace {

constexpr uint32_t kKeys = JOY_L_PIN - JOY_C_PIN + 1;
constexpr uint32_t kKeyPins = ((1u << kKeys) - 1) << JOY_C_PIN;
constexpr uint32_t kEdgeCountMask = 0x7FFF;

// Tick count of each key line's last edge; as if quiet since long before reset.
// The tick is the lowest interrupt and loses counts while the port-2 handler
// keeps it waiting (a fast train of Hall edges), so the edge's time-base stamp
// is kept too: it counts on however busy the handlers are.
uint32_t keyStampAt[kKeys];
// The debounce time in counts of the time base (which wraps at 16 bits),
// taken when the keys are armed.
uint32_t debounceCounts;
uint32_t keyEdgeAt[kKeys] = {
    0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS, 0u - JOY_DEBOUNCE_MS,
};

// A key as the handlers see it, released at reset. The port-2 handler writes
// edges and pressed, the tick writes settled. The counts wrap, after far more
// edges than a line makes between two ticks.
struct KeyState {
    uint16_t edges;     // edges of its line handled so far
    uint16_t settled;   // (edges << 1) | 1 when the line was low, sampled after that many edges
    bool pressed;       // the key's stable state
};
KeyState keyState[kKeys];
// Cleared at a key edge and when the keys are armed, set before the lines are
// sampled.
volatile bool keysSampled;

}  // namespace

extern "C" void joystick_init(void)
{
    IOCON->PIO2_6 = 0x30;  // GPIO function, pull-up, hysteresis
    IOCON->PIO2_7 = 0x30;
    IOCON->PIO2_8 = 0x30;
    IOCON->PIO2_9 = 0x30;
    IOCON->PIO2_10 = 0x30;
    constexpr uint32_t kPins[] = {JOY_C_PIN, JOY_U_PIN, JOY_D_PIN, JOY_L_PIN, JOY_R_PIN};
    debounceCounts = SystemCoreClock / (TMR16B1->PR + 1) / 1000 * JOY_DEBOUNCE_MS;
    GPIO2->IC = kKeyPins;   // edges from before are no events
    GPIOSetInterruptInputs(JOYSTICK_PORT, kPins, 1, 0);
    keysSampled = false;
    joystick_tick();   // the levels the keys were left at
}

// The first edge after the key's line has been quiet for the debounce time is
// the change of the key's stable state: a press when it was released, a
// release when it was pressed. The line is not read here: a contact that
// chatters may be open again before a read. The state before the edge is the
// level the tick saw after the last edge, when it saw one, else the state the
// last change left. Other edges are bounce.
bool joystick_edge(uint32_t pin, uint32_t stamp)
{
    KeyState &k = keyState[pin - JOY_C_PIN];
    uint32_t &last = keyEdgeAt[pin - JOY_C_PIN];
    uint32_t &lastStamp = keyStampAt[pin - JOY_C_PIN];
    const uint32_t now = SysTick_cntr;
    const bool quiet = now - last >= JOY_DEBOUNCE_MS || ((stamp - lastStamp) & 0xFFFFu) >= debounceCounts;
    const uint32_t edges = k.edges;
    const uint32_t settled = k.settled;
    last = now;
    lastStamp = stamp;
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
void joystick_tick(void)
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
