// Telemetry of the motor and the firmware: one sample of the true motor, the
// bridge and the firmware's motor record (its fields found by name in the
// image's debug information), and its CSV form.
#pragma once

#include "Board.h"

#include <ostream>

namespace sim::tool {

struct Sample {
    double time;          // s from reset
    double trueRpm;       // the rotor's speed, signed, CW positive
    uint32_t rpm;         // the firmware's measured speed (Motor.RPM)
    uint32_t sp;          // set-point, rpm
    uint32_t mv;          // controller output, timer counts of pulse width
    double duty;          // the high-side switches' largest duty as the firmware set it
    double current[3];    // phase currents, A
    int hall;             // Hall pattern, bit 0 A
    uint32_t step;        // commutation step (Motor.CMT_step)
    bool enable, ramping, cw;
    double load;          // N m on the shaft
};

// The motor record's fields the telemetry reads, located once.
class Telemetry {
public:
    // Throws LoadError when the image has no such record or field.
    explicit Telemetry(const Board& board);
    // Reads a sample now; cheap enough for a few hundred a simulated second.
    Sample sample(Board& board, double load) const;

private:
    struct Field {
        uint32_t offset, size;
    };
    Field field(const Board& board, const char* name) const;

    uint32_t record_ = 0, recordSize_ = 0;
    Field sp_, mv_, step_, rpm_, enable_, direction_, ramping_;
};

const char* runState(const Sample& s);   // "stopped", "ramp" or "pi"

void writeCsvHeader(std::ostream& out);
void writeCsvRow(std::ostream& out, const Sample& s);

}  // namespace sim::tool
