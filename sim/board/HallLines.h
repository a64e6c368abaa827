// The harness between the motor's three Hall outputs and the port pins, where
// sensor faults are put on: a line held high or low (a shorted or open sensor
// output), a pattern forced on all three lines for a time (a connector pulled
// or a supply dip), and a train of short pulses on one line that invert the
// true level (interference). A forced pattern outranks a held line, a held
// line outranks a pulse; without any of them each line follows its sensor.
#pragma once

#include "platform/Clock.h"
#include "platform/State.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class HallLines {
public:
    enum Hold : uint8_t { Free, High, Low };

    explicit HallLines(Clock& clock);

    // The sensor's own output, from the motor.
    void sense(int line, bool level);
    // Holds `line` (0 = A) at a level, or lets it follow its sensor again.
    void hold(int line, Hold hold);
    // Holds `line` at the level it shows now ("sticks").
    void stick(int line) { hold(line, level(line) ? High : Low); }
    Hold held(int line) const { return hold_[line]; }
    // Drives `pattern` (bit 0 A, bit 1 B, bit 2 C) on the lines for `seconds`.
    void force(int pattern, double seconds);
    // From now for `seconds`: a pulse of `width` s every 1/`rate` s on `line`.
    // Throws std::invalid_argument for a width not shorter than the period.
    void pulse(int line, double rate, double width, double seconds);

    bool level(int line) const { return out_[line]; }
    bool sensorLevel(int line) const { return true_[line]; }
    // "hall-a high", "hall pattern 7", "hall-b pulses": what is on now.
    std::vector<std::string> faults() const;

    // A line's level at the pin as it changes.
    std::function<void(int line, bool level)> onLine;

    void serialize(Archive& a);

private:
    struct Train {
        Ticks period = 0, width = 0, until = 0, next = 0;   // `next`: the next pulse's start
        bool inPulse = false;
    };

    void endPattern();
    void pulseEdge(int line);
    void update(int line);

    Clock& clock_;
    std::array<bool, 3> true_{}, out_{};
    std::array<Hold, 3> hold_{};
    int pattern_ = -1;   // -1: none forced
    Clock::Event patternEnd_;
    std::array<Train, 3> train_{};
    std::array<std::unique_ptr<Clock::Event>, 3> trainEvent_;
};

}  // namespace sim
