/*
 * Answers one command with text. Help, time, reset and snapshot are handled here; whatever else
 * goes to the scenario parser as an action, so those commands follow the scenario's grammar, and a
 * refusal comes back as the answer.
 */
#include "Monitor.h"

#include "tool/SafeText.h"
#include "tool/Scenario.h"

#include <sstream>

namespace sim::debug {

namespace {

constexpr const char* kHelp =
    "time                      the simulated time\n"
    "press|release KEY         a joystick key: centre, up, down, right, left\n"
    "tap KEY [hold T]          press, and release after T (100 ms)\n"
    "load TORQUE               load on the shaft, mNm (or with Nm)\n"
    "temperature C             the sensor's temperature\n"
    "fault NAME on|off         i2c-absent, i2c-nack, i2c-bus-error, i2c-arbitration, i2c-silent, hall-a/b/c\n"
    "hall a|b|c high|low|free  a Hall line held at a level, or let go\n"
    "hall pattern P for T      Hall pattern P (0-7) on the three lines for T\n"
    "hall a|b|c pulses R W for T  pulses of width W at rate R (100kHz 1us) inverting the line, for T\n"
    "stall, free               hold the rotor fast; let it go\n"
    "seed N                    the keys' chatter afresh from seed N\n"
    "set NAME VALUE            a global or a field of the image: Motor.Kp 5\n"
    "snapshot [NAME]           a PNG of the display\n"
    "end                       end the run here\n"
    "reset                     the board from reset (then: maintenance flush register-cache)\n";

}  // namespace

std::string monitor(const std::string& command, Board& board, tool::RunControls& controls)
{
    // Only the first two words are split off here, and a missing one stays empty; an empty command
    // therefore ends in the help text.
    std::istringstream in(command);
    std::string verb, name;
    in >> verb >> name;
    if (verb.empty() || verb == "help")
        return kHelp;
    if (verb == "time")
        return "simulated time " + Clock::format(board.now());
    if (verb == "reset") {
        controls.reset();
        return "board reset: simulated time " + Clock::format(board.now());
    }
    if (verb == "snapshot") {
        // The complaint counts only when a name was given: a bare "snapshot" passes and takes the
        // default name below.
        if (std::string why = tool::fileNameProblem(name); !name.empty() && !why.empty())
            return "snapshot: " + why;
        return tool::snapshotAnswer(controls.snapshot(name.empty() ? "snapshot" : name));
    }
    try {
        // The parser gets the whole command, not just the two words, behind a leading "0 ": "tap
        // up" becomes "0 tap up". A ScenarioError from either the parsing or the act becomes the
        // reply.
        tool::Action a = tool::parseAction("0 " + command, "monitor");
        controls.act(a);
        return verb + " at " + Clock::format(board.now());
    } catch (const tool::ScenarioError& e) {
        return e.what();
    }
}

}  // namespace sim::debug
