// Runs the board against the wall clock: `pace` simulated seconds a second
// (1: real time). A board that falls behind catches up no more than a little:
// the pace picks up from where it is.
#pragma once

#include "tool/Run.h"

#include <chrono>

namespace sim::live {

class Pacer : public tool::Participant {
public:
    explicit Pacer(double pace) : pace_(pace) {}

    bool advance(Board& board, Ticks until, Stop& stop) override;

private:
    using WallClock = std::chrono::steady_clock;
    double pace_;
    bool started_ = false;
    WallClock::time_point wallStart_;
    Ticks simStart_ = 0;
};

}  // namespace sim::live
