// GPIO driver: pin direction and single-pin output through the masked-access words.
#include "gpio.h"

#include "Mirel.h"

static GPIO_Type* const kPorts[4] = {GPIO0, GPIO1, GPIO2, GPIO3};

extern "C" {

void GPIOSetDir(uint32_t portNum, uint32_t bitPosi, uint32_t dir)
{
    GPIO_Type* const port = kPorts[portNum];
    if (dir) {
        port->DIR = port->DIR | (1u << bitPosi);
    } else {
        port->DIR = port->DIR & ~(1u << bitPosi);
    }
}

// One write that changes only this pin: the masked-access word of its mask.
void GPIOSetValue(uint32_t portNum, uint32_t bitPosi, uint32_t bitVal)
{
    kPorts[portNum]->MASKED_ACCESS[1u << bitPosi] = bitVal << bitPosi;
}

}
