// GPIO driver: pin direction and level of the four ports, a pin named by its
// port number and bit position.
#ifndef GPIO_H
#define GPIO_H

#include <cstdint>

constexpr uint32_t PORT0 = 0;
constexpr uint32_t PORT1 = 1;
constexpr uint32_t PORT2 = 2;
constexpr uint32_t PORT3 = 3;

extern "C" {

void GPIOSetDir(uint32_t portNum, uint32_t bitPosi, uint32_t dir);
void GPIOSetValue(uint32_t portNum, uint32_t bitPosi, uint32_t bitVal);

}

#endif
