// Runs the board against the wall clock: `pace` simulated seconds a second
// (1: real time; 0: flat out). The run's stretches are kept short in wall
// time and the wait between them is cut into pieces, so that whoever takes
// part in the run (a debugger's Ctrl-C, a key of the live board) is heard
// within kPollSeconds at any pace. A board that falls behind catches up no
// more than a little, and one that stood still (a debugger halted it) takes
// up the pace from where it is.
#pragma once

#include "Board.h"

#include <functional>

namespace sim::tool {

// The wall clock a run is paced against; a test gives one of its own.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual double now() = 0;   // s from some fixed instant
    virtual void sleep(double seconds) = 0;
};

WallClock& steadyClock();

class Pacer {
public:
    static constexpr double kPollSeconds = 0.010;   // of wall time between two polls of the participants
    static constexpr double kMostBehind = 0.25;     // wall seconds the board may fall behind before the pace restarts

    Pacer(double pace, WallClock& clock);

    bool paced() const { return pace_ > 0; }
    // The pace from the board's time `now`, from this instant of the wall clock.
    void restart(Ticks now);
    // The end of the next stretch from `now` towards `until`: no longer than kPollSeconds of wall time.
    Ticks stretchEnd(Ticks now, Ticks until) const;
    // Waits until the wall clock reaches the board's time `now`, calling
    // `poll` at least every kPollSeconds; true as soon as `poll` is.
    bool wait(Ticks now, const std::function<bool()>& poll);

private:
    double pace_;
    Ticks stretch_;   // kPollSeconds of wall time in the board's ticks
    WallClock& clock_;
    double wallStart_ = 0;
    Ticks simStart_ = 0;
};

}  // namespace sim::tool
