// GPIO driver: pin direction, level and interrupt trigger on ports 0 to 3.
#include "gpio.h"

#include "Mirel.h"

namespace {

constexpr uintptr_t kPortBase[4] = {GPIO0_BASE, GPIO1_BASE, GPIO2_BASE, GPIO3_BASE};

GPIO_Type *port(uint32_t portNum)
{
    return reinterpret_cast<GPIO_Type *>(kPortBase[portNum]);
}

}  // namespace

extern "C" {

void GPIOInit(void)
{
    SYSCON->SYSAHBCLKCTRL = SYSCON->SYSAHBCLKCTRL | 0x40;
}

void GPIOSetDir(uint32_t portNum, uint32_t bitPosi, uint32_t dir)
{
    GPIO_Type *const gpio = port(portNum);
    if (dir) {
        gpio->DIR = gpio->DIR | (1u << bitPosi);
    } else {
        gpio->DIR = gpio->DIR & ~(1u << bitPosi);
    }
}

void GPIOSetValue(uint32_t portNum, uint32_t bitPosi, uint32_t bitVal)
{
    port(portNum)->MASKED_ACCESS[1u << bitPosi] = bitVal << bitPosi;
}

void GPIOSetInterrupt(uint32_t portNum, uint32_t bitPosi, uint32_t sense, uint32_t single, uint32_t event)
{
    if (portNum > PORT3) {
        return;
    }
    GPIO_Type *const gpio = port(portNum);
    const uint32_t mask = 1u << bitPosi;
    if (sense == 0) {
        gpio->IS = gpio->IS & ~mask;
        if (single == 0) {
            gpio->IBE = gpio->IBE & ~mask;
        } else {
            gpio->IBE = gpio->IBE | mask;
        }
    } else {
        gpio->IS = gpio->IS | mask;
    }
    if (event == 0) {
        gpio->IEV = gpio->IEV & ~mask;
    } else {
        gpio->IEV = gpio->IEV | mask;
    }
}

void GPIOIntEnable(uint32_t portNum, uint32_t bitPosi)
{
    if (portNum > PORT3) {
        return;
    }
    GPIO_Type *const gpio = port(portNum);
    gpio->IE = gpio->IE | (1u << bitPosi);
}
}

void IOCONSetFunc(volatile uint32_t &pin, uint32_t function)
{
    pin = pin & ~0x07u;
    pin = pin | function;
}

void GPIOSetInterruptInputs(uint32_t portNum, const uint32_t *pins, uint32_t count, uint32_t single, uint32_t event)
{
    for (uint32_t i = 0; i < count; i++) {
        GPIOSetDir(portNum, pins[i], 0);
    }
    for (uint32_t i = 0; i < count; i++) {
        GPIOSetInterrupt(portNum, pins[i], 0, single, event);
    }
    for (uint32_t i = 0; i < count; i++) {
        GPIOIntEnable(portNum, pins[i]);
    }
}
