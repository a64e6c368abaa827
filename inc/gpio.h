// GPIO driver: clock, direction, level and interrupt trigger of single pins
// of ports 0 to 3, and the function field of a pin's IOCON word.
#ifndef GPIO_H
#define GPIO_H

#include <cstdint>

constexpr uint32_t PORT0 = 0;
constexpr uint32_t PORT1 = 1;
constexpr uint32_t PORT2 = 2;
constexpr uint32_t PORT3 = 3;

extern "C" {
void GPIOInit(void);
void GPIOSetDir(uint32_t portNum, uint32_t bitPosi, uint32_t dir);
void GPIOSetValue(uint32_t portNum, uint32_t bitPosi, uint32_t bitVal);
void GPIOSetInterrupt(uint32_t portNum, uint32_t bitPosi, uint32_t sense, uint32_t single, uint32_t event);
void GPIOIntEnable(uint32_t portNum, uint32_t bitPosi);
}

// Makes `count` pins edge-triggered inputs with their interrupts enabled:
// first every direction, then every trigger, then every enable.
void GPIOSetInterruptInputs(uint32_t portNum, const uint32_t *pins, uint32_t count, uint32_t single, uint32_t event);

template <uint32_t N>
void GPIOSetInterruptInputs(uint32_t portNum, const uint32_t (&pins)[N], uint32_t single, uint32_t event)
{
    GPIOSetInterruptInputs(portNum, pins, N, single, event);
}

// Selects a pin's function (IOCON bits 2:0), keeping its mode and hysteresis.
void IOCONSetFunc(volatile uint32_t &pin, uint32_t function);

#endif
