// Scenarios for rotorsim: one timed action a line.
//
//   # boot, start, speed up, stop
//   15.5      tap centre bounce 3ms
//   20s       tap up hold 150ms
//   22s       load 1.5 mNm
//   25000ms   snapshot running
//   30        end
//
//   40s       set Motor.Ki 5
//   45s       expect Motor.RPM 2940..3060 for 5s
//   45s       expect serial "Enabled\tCW" within 1.1s
//   45s       expect display "Quillmarsh"
//   50s       hall a low
//   51s       hall a free
//   55s       hall pattern 7 for 20ms
//   60s       hall b pulses 100kHz 1us for 100ms
//   limit settling 25s
//
// A time is seconds, or carries the unit s or ms; times never go back. Actions:
// press KEY, release KEY, tap KEY (press, then release after `hold`, 100 ms by
// default), each with an optional `bounce` time of contact chatter up to
// 0.1 s; seed N (the chatter's generator starts afresh from N, 0 to 2^64 - 1);
// load TORQUE (mNm or Nm, mNm by default, 0 to 1 N m); temperature DEGREES;
// fault NAME on|off; stall; free; snapshot [NAME]; set NAME VALUE (a global or
// a field path); expect serial|display "TEXT", expect NAME LO..HI [for
// DURATION]; end; and Hall sensor faults: hall LINE high|low|free (LINE a, b
// or c held, then released), hall pattern P for DURATION (P 0 to 7 on the
// three lines), hall LINE pulses RATE WIDTH for DURATION (RATE in Hz or kHz,
// WIDTH in s, ms or us: short pulses that invert the true level). Keys:
// centre, up, down, right, left. A `limit` line (no time) sets one of the
// summary's limits.
#pragma once

#include "Summary.h"

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::tool {

enum class Key { Centre, Up, Down, Right, Left };

// The faults a scenario can switch on and off.
inline constexpr const char* kFaultNames[] = {
    "i2c-absent",   // the display and sensor do not answer their address
    "i2c-nack",     // a data byte is refused
    "i2c-bus-error",
    "i2c-arbitration",
    "i2c-silent",   // the controller never interrupts
    "hall-a", "hall-b", "hall-c",   // the sensor line sticks at its level (off: it follows its sensor)
};

struct Action {
    enum Kind { Press, Release, Tap, Seed, Load, Temperature, Fault, Stall, Free, Snapshot, Set, Expect, End, Hall };
    enum Check { Serial, Display, Range };
    enum HallFault { HallHigh, HallLow, HallFree, HallPattern, HallPulses };

    Kind kind;
    double time;           // seconds from reset
    int line = 0;          // in the scenario file; 0 on the command line
    Key key = Key::Centre;
    double bounce = 0;     // seconds of contact bounce
    double hold = 0.1;     // seconds a tapped key stays down
    double value = 0;      // load in N m, temperature in degrees Celsius
    uint64_t seed = 0;     // of the key chatter
    std::string name;      // fault or snapshot name; the variable a set or expect names
    bool on = true;
    std::string where;     // "file:line" or the option it came from
    std::string text;      // as written, without the time
    std::string setValue;  // set: the value as written
    Check check = Range;   // expect:
    std::string expected;  //   the text for serial and display
    double low = 0, high = 0;   // the range, both ends included
    double window = 0;     //   s: within (serial) or for (range); 0 for one instant; hall: for
    HallFault hall = HallFree;  // hall:
    int hallLine = 0;      //   0 = A; the pattern for HallPattern
    double rate = 0, width = 0;   //   pulses: per second, and each one's length in s
};

struct Scenario {
    std::vector<Action> actions;
    Limits limits;
};

// The latest time a scenario may name, well inside the simulated clock's range.
constexpr double kLatestTime = 1e9;

// The message says where ("file:line: ") and what is wrong.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Scenario parseScenario(std::istream& in, const std::string& source);
// One action in scenario syntax, from the command line ("20s tap up").
Action parseAction(const std::string& text, const std::string& source);

// A time in scenario syntax ("20", "20s", "1500ms"), in seconds.
double parseTime(const std::string& text, const std::string& source);
// A seed of the key chatter, 0 to 2^64 - 1.
uint64_t parseSeed(const std::string& text, const std::string& source);

const char* toString(Key key);
const char* toString(Action::Kind kind);

}  // namespace sim::tool
