#include "Pacer.h"

#include <thread>

namespace sim::live {

namespace {

constexpr double kMostBehind = 0.25;   // wall seconds the board may fall behind before the pace restarts

}  // namespace

bool Pacer::advance(Board& board, Ticks until, Stop& stop)
{
    auto now = WallClock::now();
    if (!started_ || board.now() < simStart_) {   // the first stretch, or after a reset
        started_ = true;
        wallStart_ = now;
        simStart_ = board.now();
    }
    stop = board.runFor(double(until - board.now()) / Clock::kTicksPerSecond);
    std::chrono::duration<double> due(double(board.now() - simStart_) / Clock::kTicksPerSecond / pace_);
    auto at = wallStart_ + std::chrono::duration_cast<WallClock::duration>(due);
    now = WallClock::now();
    if (now - at > std::chrono::duration<double>(kMostBehind)) {
        wallStart_ = now;
        simStart_ = board.now();
    } else {
        std::this_thread::sleep_until(at);
    }
    return true;
}

}  // namespace sim::live
