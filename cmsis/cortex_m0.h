// Cortex-M0 core peripherals: SysTick, NVIC and SCB register maps and the
// inline functions that enable interrupt lines, set priorities and start the
// tick. Include it through the chip header, which defines IRQn_Type and
// __NVIC_PRIO_BITS first. The special-register functions are in core_access.
#ifndef CORTEX_M0_H
#define CORTEX_M0_H

#include <cstddef>
#include <cstdint>

struct SysTick_Type {
    volatile uint32_t CTRL;   // 0x00
    volatile uint32_t LOAD;   // 0x04
    volatile uint32_t VAL;    // 0x08
    volatile uint32_t CALIB;  // 0x0C
};
static_assert(offsetof(SysTick_Type, CTRL) == 0x00);
static_assert(offsetof(SysTick_Type, LOAD) == 0x04);
static_assert(offsetof(SysTick_Type, VAL) == 0x08);
static_assert(offsetof(SysTick_Type, CALIB) == 0x0C);
static_assert(sizeof(SysTick_Type) == 0x10);

struct NVIC_Type {
    volatile uint32_t ISER;          // 0x000
    volatile uint32_t RESERVED0[31];
    volatile uint32_t ICER;          // 0x080
    volatile uint32_t RESERVED1[31];
    volatile uint32_t ISPR;          // 0x100
    volatile uint32_t RESERVED2[31];
    volatile uint32_t ICPR;          // 0x180
    volatile uint32_t RESERVED3[95];
    volatile uint32_t IPR[8];        // 0x300
};
static_assert(offsetof(NVIC_Type, ISER) == 0x000);
static_assert(offsetof(NVIC_Type, ICER) == 0x080);
static_assert(offsetof(NVIC_Type, ISPR) == 0x100);
static_assert(offsetof(NVIC_Type, ICPR) == 0x180);
static_assert(offsetof(NVIC_Type, IPR) == 0x300);
static_assert(sizeof(NVIC_Type) == 0x320);

struct SCB_Type {
    volatile uint32_t CPUID;         // 0x00
    volatile uint32_t ICSR;          // 0x04
    volatile uint32_t RESERVED0;
    volatile uint32_t AIRCR;         // 0x0C
    volatile uint32_t SCR;           // 0x10
    volatile uint32_t CCR;           // 0x14
    volatile uint32_t RESERVED1;
    volatile uint32_t SHP[2];        // 0x1C: priorities of SVCall, PendSV, SysTick
    volatile uint32_t SHCSR;         // 0x24
};
static_assert(offsetof(SCB_Type, CPUID) == 0x00);
static_assert(offsetof(SCB_Type, ICSR) == 0x04);
static_assert(offsetof(SCB_Type, AIRCR) == 0x0C);
static_assert(offsetof(SCB_Type, SCR) == 0x10);
static_assert(offsetof(SCB_Type, CCR) == 0x14);
static_assert(offsetof(SCB_Type, SHP) == 0x1C);
static_assert(offsetof(SCB_Type, SHCSR) == 0x24);
static_assert(sizeof(SCB_Type) == 0x28);

#define SysTick_BASE 0xE000E010UL
#define NVIC_BASE    0xE000E100UL
#define SCB_BASE     0xE000ED00UL

#define SysTick (reinterpret_cast<SysTick_Type *>(SysTick_BASE))
#define NVIC    (reinterpret_cast<NVIC_Type *>(NVIC_BASE))
#define SCB     (reinterpret_cast<SCB_Type *>(SCB_BASE))

constexpr uint32_t SysTick_LOAD_RELOAD_Msk = 0xFFFFFFUL;
constexpr uint32_t SysTick_CTRL_CLKSOURCE_Msk = 1UL << 2;
constexpr uint32_t SysTick_CTRL_TICKINT_Msk = 1UL << 1;
constexpr uint32_t SysTick_CTRL_ENABLE_Msk = 1UL << 0;

// Priority fields are bytes of 32-bit words: the core allows word accesses
// only, so one field is changed by a read-modify-write of its word.
static constexpr uint32_t _BIT_SHIFT(IRQn_Type IRQn)
{
    return (static_cast<uint32_t>(IRQn) & 0x03UL) * 8UL;
}

static constexpr uint32_t _SHP_IDX(IRQn_Type IRQn)
{
    return ((static_cast<uint32_t>(IRQn) & 0x0FUL) - 8UL) >> 2;
}

static constexpr uint32_t _IP_IDX(IRQn_Type IRQn)
{
    return static_cast<uint32_t>(IRQn) >> 2;
}

// ISER and ICER act only on the bits written as 1, so no read is needed.
static inline void NVIC_EnableIRQ(IRQn_Type IRQn)
{
    NVIC->ISER = 1UL << (static_cast<uint32_t>(IRQn) & 0x1FUL);
}

static inline void NVIC_DisableIRQ(IRQn_Type IRQn)
{
    NVIC->ICER = 1UL << (static_cast<uint32_t>(IRQn) & 0x1FUL);
}

static inline void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority)
{
    const uint32_t field = (priority << (8U - __NVIC_PRIO_BITS)) & 0xFFUL;
    const uint32_t shift = _BIT_SHIFT(IRQn);
    volatile uint32_t *const word =
        (IRQn < 0) ? &SCB->SHP[_SHP_IDX(IRQn)] : &NVIC->IPR[_IP_IDX(IRQn)];
    *word = (*word & ~(0xFFUL << shift)) | (field << shift);
}

// Returns 0 when the tick runs, 1 when ticks does not fit the 24-bit reload.
static inline uint32_t SysTick_Config(uint32_t ticks)
{
    if (ticks > SysTick_LOAD_RELOAD_Msk) {
        return 1U;
    }
    SysTick->LOAD = (ticks & SysTick_LOAD_RELOAD_Msk) - 1U;
    NVIC_SetPriority(SysTick_IRQn, (1UL << __NVIC_PRIO_BITS) - 1U);
    SysTick->VAL = 0U;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk |
                    SysTick_CTRL_ENABLE_Msk;
    return 0U;
}

static inline void __disable_irq(void)
{
    __asm volatile("cpsid i" ::: "memory");
}

static inline void __enable_irq(void)
{
    __asm volatile("cpsie i" ::: "memory");
}

#endif
