// How fast the virtual board runs the firmware image: simulated seconds per
// wall-clock second on one core, for the display-heavy start-up from reset to
// the banner, the idle main loop, and the motor running closed-loop.
//
// Usage: board_speed [firmware.elf]
#include "Board.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

struct Measure {
    const char* what;
    double simulated;
    double wall;
    double mips;
};

Measure measure(const char* what, sim::Board& board, const std::function<void()>& run)
{
    double t0 = board.seconds();
    uint64_t i0 = board.instructions();
    auto w0 = std::chrono::steady_clock::now();
    run();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    return {what, board.seconds() - t0, wall, double(board.instructions() - i0) / wall / 1e6};
}

}  // namespace

int main(int argc, char** argv)
{
    sim::Board board(argc > 1 ? argv[1] : ROTORFW_ELF);
    Measure rows[3];
    rows[0] = measure("start-up, reset to banner", board, [&] { board.runUntil("vCOMMS_sendBanner", 30); });
    rows[1] = measure("idle main loop, 5 s", board, [&] { board.runFor(5); });
    rows[2] = measure("motor closed-loop, 20 s", board, [&] {
        board.joystick().press(sim::Joystick::Centre, 0.003);
        board.runFor(0.1);
        board.joystick().release(sim::Joystick::Centre, 0.003);
        board.runFor(19.9);
    });
    // Guest instructions include the rounds of idle loops the core spends without running them.
    std::printf("%-28s %10s %8s %12s %10s\n", "phase", "simulated", "wall", "sim s/wall s", "guest MIPS");
    for (const Measure& m : rows)
        std::printf("%-28s %9.2fs %7.2fs %11.1fx %10.1f\n", m.what, m.simulated, m.wall, m.simulated / m.wall, m.mips);
    std::printf("motor at the end: %.0f rpm\n", board.motor().speedRpm());
    return 0;
}
