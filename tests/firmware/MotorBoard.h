// Test fixture: the board brought up as the start-up sequence does it before
// the display, by calls into the image (main is still a placeholder): the tick,
// the TMR16B1 speed time base, vBLDC_Init, GPIO, the LED pin, the Hall inputs
// on both edges with the port-2 interrupt, and the joystick keys (live, as
// from the main loop's start).
#pragma once

#include "Board.h"
#include "Variables.h"
#include "bench/HallLatency.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {

constexpr uint32_t kSyscon = 0x40048000, kSysAhbClkCtrl = kSyscon + 0x080;
constexpr uint32_t kTmr16b1 = 0x40010000;
constexpr uint32_t kSysTick = 0xE000E010, kShp1 = 0xE000ED20, kNvicIser = 0xE000E100;
constexpr int kPort2Irq = 29;
constexpr uint32_t kGpio2 = 0x50020000, kIocon = 0x40044000;
// A gate's match value while it is off: above any count of the bridge timers.
constexpr uint32_t OFF = 0xFFFF;
// Gate indices (H1, L1, H2, L2, H3, L3) that each step switches on.
constexpr int kStepHigh[6] = {0, 4, 4, 2, 2, 0}, kStepLow[6] = {3, 3, 1, 1, 5, 5};
// How long a joystick key's contacts bounce, in seconds.
constexpr double kBounce = 0.003;
// One cycle of the bridge timers at 36 MHz: counts 0 to 1800.
constexpr double kPwmCycleSeconds = 1801 / 36e6;

inline uint32_t gpioBase(int port) { return 0x50000000u + uint32_t(port) * 0x10000u; }
inline uint32_t timerBase(sim::Board::TimerId id)
{
    constexpr uint32_t kBase[] = {0x4000C000, 0x40010000, 0x40014000, 0x40018000};
    return kBase[id];
}

// The 1 ms tick, as SysTick_Config(SystemCoreClock / 1000) starts it.
inline void startTick(sim::Board& board)
{
    board.write32(kSysTick + 4, board.get<uint32_t>("SystemCoreClock") / 1000 - 1);
    board.write32(kShp1, (board.read32(kShp1) & 0x00FFFFFF) | 0xC0000000u);
    board.write32(kSysTick + 8, 0);
    board.write32(kSysTick, 7);
}

// Runs reset to main and brings motor control up; `keys` adds the joystick.
inline void bringUp(sim::Board& board, bool keys = true)
{
    sim::Stop stop = board.runUntil("main", 0.1);
    ASSERT_EQ(stop.reason, sim::Stop::Symbol) << stop.text;
    board.holdMainLine(true);
    startTick(board);
    board.write32(kSysAhbClkCtrl, board.read32(kSysAhbClkCtrl) | 0x100);
    board.write32(kTmr16b1 + 0x0C, 55);
    board.write32(kTmr16b1 + 0x04, 2);
    board.write32(kTmr16b1 + 0x04, 1);
    board.call("vBLDC_Init", {board.address("Motor")});
    board.call("GPIOInit");
    board.call("GPIOSetDir", {0, 7, 1});
    board.call("GPIOSetValue", {0, 7, 0});
    for (uint32_t pin = 0; pin < 3; ++pin)
        board.call("GPIOSetDir", {2, pin, 0});
    for (uint32_t pin = 0; pin < 3; ++pin)
        board.call("GPIOSetInterrupt", {2, pin, 0, 1, 1});
    for (uint32_t pin = 0; pin < 3; ++pin)
        board.call("GPIOIntEnable", {2, pin});
    board.write32(kNvicIser, 1u << kPort2Irq);
    if (keys) {
        board.call("joystick_init");
        board.set<uint8_t>("keys_live", 1);   // as main does before its loop
    }
}

inline constexpr const auto& kGate = bench::kGateRegs;
inline std::array<uint32_t, 6> gates(sim::Board& board)
{
    std::array<uint32_t, 6> g{};
    for (int i = 0; i < 6; ++i)
        g[i] = board.read32(kGate[i]);
    return g;
}
inline int gateIndex(uint32_t address)
{
    for (int i = 0; i < 6; ++i)
        if (kGate[i] == address)
            return i;
    return -1;
}

// The board after the banner with the main loop running and the motor
// stopped, booted once per test program.
inline const std::vector<uint8_t>& bootedAfterBanner()
{
    static const std::vector<uint8_t> state = [] {
        sim::Board board(ROTORFW_ELF);
        board.runUntil("vCOMMS_sendBanner", 30);
        board.runFor(0.5);
        return board.saveState();
    }();
    return state;
}

// Runs on until no handler is active, so that a call can be made.
inline void leaveHandlers(sim::Board& board)
{
    board.runUntil([&] { return board.exceptions().depth() == 0; }, 0.001);
}

// Runs with the zero-speed time-out checked every 10 ms, as the 10 ms task will.
inline void runWithTimeout(sim::Board& board, double seconds)
{
    for (double t = 0; t < seconds - 1e-9; t += 0.01) {
        board.runFor(0.01);
        leaveHandlers(board);
        board.call("vBLDC_RPMTimeout", {board.address("Motor")});
    }
}

// The motor record's fields by name ("RPM", "HALstate[0]"), located through
// the image's debug information.
inline uint32_t motor(sim::Board& board, const std::string& field)
{
    return uint32_t(sim::readInteger(board, "Motor." + field));
}

inline void setMotor(sim::Board& board, const std::string& field, uint32_t value)
{
    sim::Variable v = sim::variable(board, "Motor." + field);
    int64_t typed = board.image().debug().type(v.type).kind == sim::DebugType::Signed ? int64_t(int32_t(value)) : value;
    sim::writeValue(board, v, sim::encodeValue(board.image().debug(), v, std::to_string(typed)));
}

}  // namespace fixture
