// Five-way joystick: the keys pull port 2 pins 6 to 10 low while pressed.
#ifndef JOYSTICK_H
#define JOYSTICK_H

#include <cstdint>

constexpr uint32_t JOYSTICK_PORT = 2;
constexpr uint32_t JOY_C_PIN = 6;   // centre
constexpr uint32_t JOY_U_PIN = 7;   // up
constexpr uint32_t JOY_D_PIN = 8;   // down
constexpr uint32_t JOY_R_PIN = 9;   // right
constexpr uint32_t JOY_L_PIN = 10;  // left

// An edge this soon after the key line's last edge is contact bounce.
constexpr uint32_t JOY_DEBOUNCE_MS = 20;

// Arms the keys' inputs; edges from before are no events.
extern "C" void joystick_init(void);
// An edge of key `pin`'s line, from the port-2 handler with its time-base
// stamp: true when it is a press.
bool joystick_edge(uint32_t pin, uint32_t stamp);
// From the millisecond tick: notes the levels the key lines hold.
void joystick_tick(void);

#endif
