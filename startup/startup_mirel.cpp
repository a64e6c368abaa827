// Start-up module of rotorfw: the vector table at address 0, the reset
// handler that initialises RAM and the clocks, the run-time start-up hook
// that runs the static constructors and calls main, and the default handlers.
// Every handler name is weak: a module that defines the same name replaces
// the default, nothing is registered at run time.
#include <cstdint>

#include "system_Mirel.h"

extern "C" {

// Link symbols: only their addresses are meaningful.
extern const uint8_t _vStackTop;
extern const uint8_t _etext;
extern uint8_t _data;
extern uint8_t _edata;
extern uint8_t _bss;
extern uint8_t _ebss;

extern void (*const __preinit_array_start[])(void);
extern void (*const __preinit_array_end[])(void);
extern void (*const __init_array_start[])(void);
extern void (*const __init_array_end[])(void);

int main(void);

void ResetISR(void);
void __main(void);

void NMI_Handler(void) __attribute__((weak));
void HardFault_Handler(void) __attribute__((weak));
void SVCall_Handler(void) __attribute__((weak));
void PendSV_Handler(void) __attribute__((weak));
void SysTick_Handler(void) __attribute__((weak));
void IntDefaultHandler(void) __attribute__((weak));

void WAKEUP_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void CAN_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void SSP1_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void I2C_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void TIMER16_0_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void TIMER16_1_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void TIMER32_0_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void TIMER32_1_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void SSP0_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void UART_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void ADC_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void WDT_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void BOD_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void PIOINT3_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void PIOINT2_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void PIOINT1_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));
void PIOINT0_IRQHandler(void) __attribute__((weak, alias("IntDefaultHandler")));

extern void (*const g_pfnVectors[48])(void);

// Word 0 is the initial stack pointer, word 16 + n belongs to interrupt n.
__attribute__((used, section(".isr_vector")))
void (*const g_pfnVectors[48])(void) = {
    reinterpret_cast<void (*)(void)>(&_vStackTop),
    ResetISR,
    NMI_Handler,
    HardFault_Handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    SVCall_Handler,
    nullptr,
    nullptr,
    PendSV_Handler,
    SysTick_Handler,

    WAKEUP_IRQHandler,     // 0
    WAKEUP_IRQHandler,     // 1
    WAKEUP_IRQHandler,     // 2
    WAKEUP_IRQHandler,     // 3
    WAKEUP_IRQHandler,     // 4
    WAKEUP_IRQHandler,     // 5
    WAKEUP_IRQHandler,     // 6
    WAKEUP_IRQHandler,     // 7
    WAKEUP_IRQHandler,     // 8
    WAKEUP_IRQHandler,     // 9
    WAKEUP_IRQHandler,     // 10
    WAKEUP_IRQHandler,     // 11
    WAKEUP_IRQHandler,     // 12
    CAN_IRQHandler,        // 13
    SSP1_IRQHandler,       // 14
    I2C_IRQHandler,        // 15
    TIMER16_0_IRQHandler,  // 16
    TIMER16_1_IRQHandler,  // 17
    TIMER32_0_IRQHandler,  // 18
    TIMER32_1_IRQHandler,  // 19
    SSP0_IRQHandler,       // 20
    UART_IRQHandler,       // 21
    nullptr,               // 22
    nullptr,               // 23
    ADC_IRQHandler,        // 24
    WDT_IRQHandler,        // 25
    BOD_IRQHandler,        // 26
    nullptr,               // 27
    PIOINT3_IRQHandler,    // 28
    PIOINT2_IRQHandler,    // 29
    PIOINT1_IRQHandler,    // 30
    PIOINT0_IRQHandler,    // 31
};

// Byte loops need no alignment of the bounds; the attribute keeps GCC from
// turning them into memcpy and memset calls.
__attribute__((optimize("no-tree-loop-distribute-patterns")))
void ResetISR(void)
{
    const uint8_t *src = &_etext;
    uint8_t *dst = &_data;
    while (reinterpret_cast<uintptr_t>(dst) < reinterpret_cast<uintptr_t>(&_edata)) {
        *dst++ = *src++;
    }

    dst = &_bss;
    while (reinterpret_cast<uintptr_t>(dst) < reinterpret_cast<uintptr_t>(&_ebss)) {
        *dst++ = 0U;
    }

    SystemInit();
    __main();
    for (;;) {
        __asm volatile("");
    }
}

// Run-time start-up hook: the static constructors, then main. The C
// library needs no set-up of its own: its tables are constant data and the
// firmware uses no heap.
void __main(void)
{
    for (auto *fn = __preinit_array_start; fn != __preinit_array_end; ++fn) {
        (*fn)();
    }
    for (auto *fn = __init_array_start; fn != __init_array_end; ++fn) {
        (*fn)();
    }
    main();
}

// Each default loops on its own address, so a stopped core shows which
// exception it took.
void NMI_Handler(void)
{
    for (;;) {
        __asm volatile("");
    }
}

void HardFault_Handler(void)
{
    for (;;) {
        __asm volatile("");
    }
}

void SVCall_Handler(void)
{
    for (;;) {
        __asm volatile("");
    }
}

void PendSV_Handler(void)
{
    for (;;) {
        __asm volatile("");
    }
}

void SysTick_Handler(void)
{
    for (;;) {
        __asm volatile("");
    }
}

void IntDefaultHandler(void)
{
    for (;;) {
        __asm volatile("");
    }
}
}
