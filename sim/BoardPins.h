// The pins the board connects, each with the IOCON function that carries its
// signal: the six gates, SCL and SDA, TXD and RXD, the three Hall lines, the
// five keys and the LED. A pin whose function is another one carries nothing
// of its block: it is a GPIO pin, and the board sees what that gives (a gate
// its GPIO level, the bus no master, the terminal no byte, the port no Hall
// edge or key). A key pin also needs its pull-up: a released key only lets go
// of the line. Each wrong pin is reported once, when its signal is used.
#pragma once

#include "chip/Gpio.h"
#include "chip/Iocon.h"
#include "platform/Diagnostics.h"

#include <optional>

namespace sim {

class BoardPins {
public:
    enum Pin {
        Gate1High, Gate1Low, Gate2High, Gate2Low, Gate3High, Gate3Low,   // in the bridge's gate order
        Scl, Sda, Txd, Rxd,
        HallA, HallB, HallC,
        KeyCentre, KeyUp, KeyDown, KeyRight, KeyLeft,   // in the joystick's key order
        Led,
        kCount
    };

    struct Wiring {
        const char* signal;
        uint32_t iocon;      // offset of the pin's word
        uint32_t function;   // the function that carries the signal
        bool pullUp;         // the board relies on the pin's pull-up
        int port, bit;       // the pin as GPIO
        const char* otherwise;   // what the board sees while the pin does not carry it
    };
    static const Wiring kWiring[kCount];

    BoardPins(const Iocon& iocon, Diagnostics& diagnostics) : iocon_(iocon), diag_(diagnostics) {}

    bool selected(Pin pin) const;
    // Whether the pin carries its signal; reports once when it does not.
    bool carries(Pin pin);
    // The gates (bit 0 for Gate1High) whose pins do not carry the timer's output.
    uint32_t unroutedGates() const;
    // A gate pin's level into the bridge while it is GPIO: its output latch when
    // it is an output, else off (an undriven gate input is held off). `used`:
    // the timer drives that output, which is then reported as lost.
    bool gateLevel(Pin gate, bool used, const Gpio& port);

private:
    const Iocon& iocon_;
    Diagnostics& diag_;
};

}  // namespace sim
