/*
 * Decides from the current IOCON words whether a board signal reaches its pin, and gives the GPIO
 * level a bridge gate gets when its timer does not drive it. The checks share one table of what
 * each pin needs; selected answers silently, while carries also reports a mismatch. Nothing is
 * cached, so an IOCON write counts from the next query.
 */
#include "BoardPins.h"

#include <cstddef>

namespace sim {

// Indexed by Pin, so the rows must keep the enum's order; Board also reaches gates, Hall lines and
// keys by adding an offset to the first of each group. A row holds the signal, its IOCON word, the
// function and pull-up needed, the port and bit, and what follows when the pin is set otherwise.
const BoardPins::Wiring BoardPins::kWiring[kCount] = {
    {"TMR32B0 MAT2, the phase 1 high gate", offsetof(IoconMap, PIO0_1), 2, false, 0, 1, "the bridge gets the pin's GPIO level"},
    {"TMR32B0 MAT3, the phase 1 low gate", offsetof(IoconMap, R_PIO0_11), 3, false, 0, 11, "the bridge gets the pin's GPIO level"},
    {"TMR16B0 MAT0, the phase 2 high gate", offsetof(IoconMap, PIO0_8), 2, false, 0, 8, "the bridge gets the pin's GPIO level"},
    {"TMR16B0 MAT1, the phase 2 low gate", offsetof(IoconMap, PIO0_9), 2, false, 0, 9, "the bridge gets the pin's GPIO level"},
    {"TMR32B1 MAT0, the phase 3 high gate", offsetof(IoconMap, R_PIO1_1), 3, false, 1, 1, "the bridge gets the pin's GPIO level"},
    {"TMR32B1 MAT1, the phase 3 low gate", offsetof(IoconMap, R_PIO1_2), 3, false, 1, 2, "the bridge gets the pin's GPIO level"},
    {"I2C SCL", offsetof(IoconMap, PIO0_4), 1, false, 0, 4, "the bus is not driven: no device answers"},
    {"I2C SDA", offsetof(IoconMap, PIO0_5), 1, false, 0, 5, "the bus is not driven: no device answers"},
    {"UART TXD", offsetof(IoconMap, PIO1_7), 1, false, 1, 7, "the serial host sees nothing"},
    {"UART RXD", offsetof(IoconMap, PIO1_6), 1, false, 1, 6, "the UART hears nothing"},
    {"Hall A (GPIO input)", offsetof(IoconMap, PIO2_0), 0, false, 2, 0, "the port sees no Hall edge"},
    {"Hall B (GPIO input)", offsetof(IoconMap, PIO2_1), 0, false, 2, 1, "the port sees no Hall edge"},
    {"Hall C (GPIO input)", offsetof(IoconMap, PIO2_2), 0, false, 2, 2, "the port sees no Hall edge"},
    {"the centre key (GPIO input with pull-up)", offsetof(IoconMap, PIO2_6), 0, true, 2, 6, "the port sees no key"},
    {"the up key (GPIO input with pull-up)", offsetof(IoconMap, PIO2_7), 0, true, 2, 7, "the port sees no key"},
    {"the down key (GPIO input with pull-up)", offsetof(IoconMap, PIO2_8), 0, true, 2, 8, "the port sees no key"},
    {"the right key (GPIO input with pull-up)", offsetof(IoconMap, PIO2_9), 0, true, 2, 9, "the port sees no key"},
    {"the left key (GPIO input with pull-up)", offsetof(IoconMap, PIO2_10), 0, true, 2, 10, "the port sees no key"},
    {"the LED (GPIO output)", offsetof(IoconMap, PIO0_7), 0, false, 0, 7, "the LED is not driven"},
};

// A key pin with the right function but no pull-up does not count as selected.
bool BoardPins::selected(Pin pin) const
{
    const Wiring& w = kWiring[pin];
    return iocon_.function(w.iocon) == w.function && (!w.pullUp || iocon_.pulledUp(w.iocon));
}

bool BoardPins::carries(Pin pin)
{
    if (selected(pin))
        return true;
    const Wiring& w = kWiring[pin];
    std::string reg = iocon_.registerName(w.iocon);
    // Keyed by register, so a pin is reported once however many edges or bytes it loses.
    diag_.reportOnce(ReportKind::PinFunction, "pin" + reg,
                     "IOCON " + reg + " is " + hex(iocon_.pin(w.iocon)) + ", not " + w.signal + " (function " +
                         std::to_string(w.function) + (w.pullUp ? ", pull-up" : "") + "): " + w.otherwise);
    return false;
}

uint32_t BoardPins::unroutedGates() const
{
    uint32_t gates = 0;
    // A set bit marks a gate its timer does not reach: if only the phase 1 low gate is misrouted,
    // the mask is 0b10.
    for (int g = Gate1High; g <= Gate3Low; ++g)
        gates |= uint32_t(!selected(Pin(g))) << (g - Gate1High);
    return gates;
}

bool BoardPins::gateLevel(Pin gate, bool used, const Gpio& port)
{
    if (used)
        carries(gate);   // the report: the timer drives a pin that does not carry its output
    int bit = kWiring[gate].bit;
    // A pin set as an input gives low whatever its output latch holds. For bit 9, both direction
    // and outputs need 0x200 set.
    return (port.direction() >> bit & 1) && (port.outputs() >> bit & 1);
}

}  // namespace sim
