// Access to the Cortex-M0 special registers (stack pointers, PRIMASK,
// CONTROL) and the byte-reverse instructions, as real functions rather than
// inline code. Not linked into rotorfw, which does not use them.
#ifndef CORE_ACCESS_H
#define CORE_ACCESS_H

#include <cstdint>

extern "C" {

uint32_t __get_PSP(void);
void __set_PSP(uint32_t topOfProcStack);
uint32_t __get_MSP(void);
void __set_MSP(uint32_t topOfMainStack);
uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t priMask);
uint32_t __get_CONTROL(void);
void __set_CONTROL(uint32_t control);
uint32_t __REV(uint32_t value);
uint32_t __REV16(uint16_t value);
int32_t __REVSH(int16_t value);
}

#endif
