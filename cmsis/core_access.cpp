// Cortex-M0 special-register and byte-reverse functions: each is the one
// instruction and a return.
#include "core_access.h"

extern "C" {

// Passes values between C++ and the core through inline assembly: each getter copies a special
// register out, each setter writes its argument unchecked, and the byte-reverse functions work on
// their argument alone.
uint32_t __get_PSP(void)
{
    uint32_t result;
    __asm volatile("mrs %0, psp" : "=r"(result));
    return result;
}

void __set_PSP(uint32_t topOfProcStack)
{
    __asm volatile("msr psp, %0" : : "r"(topOfProcStack));
}

uint32_t __get_MSP(void)
{
    uint32_t result;
    __asm volatile("mrs %0, msp" : "=r"(result));
    return result;
}

void __set_MSP(uint32_t topOfMainStack)
{
    __asm volatile("msr msp, %0" : : "r"(topOfMainStack));
}

uint32_t __get_PRIMASK(void)
{
    uint32_t result;
    __asm volatile("mrs %0, primask" : "=r"(result));
    return result;
}

void __set_PRIMASK(uint32_t priMask)
{
    // The memory clobber keeps the compiler from moving memory accesses across the change of
    // interrupt mask.
    __asm volatile("msr primask, %0" : : "r"(priMask) : "memory");
}

uint32_t __get_CONTROL(void)
{
    uint32_t result;
    __asm volatile("mrs %0, control" : "=r"(result));
    return result;
}

void __set_CONTROL(uint32_t control)
{
    __asm volatile("msr control, %0" : : "r"(control) : "memory");
}

uint32_t __REV(uint32_t value)
{
    uint32_t result;
    // The instruction takes low registers only, hence the l constraints. 0x12345678 becomes
    // 0x78563412.
    __asm("rev %0, %1" : "=l"(result) : "l"(value));
    return result;
}

uint32_t __REV16(uint16_t value)
{
    uint32_t result;
    __asm("rev16 %0, %1" : "=l"(result) : "l"(static_cast<uint32_t>(value)));
    return result;
}

int32_t __REVSH(int16_t value)
{
    int32_t result;
    // Swaps the low two bytes, then sign-extends: 0x0080 gives 0x8000, returned as -32768.
    __asm("revsh %0, %1" : "=l"(result) : "l"(static_cast<int32_t>(value)));
    return result;
}
}
