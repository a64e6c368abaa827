// Mirel chip header: interrupt numbers and the register maps of the
// peripheral blocks the firmware uses (system control, pin configuration,
// GPIO ports, counter/timers, I2C, UART). Registers the firmware never
// touches are left as reserved gaps. The core peripherals come from
// cortex_m0.h, included at the end.
#ifndef MIREL_H
#define MIREL_H

#include <cstddef>
#include <cstdint>

// Lays typed structs over the fixed addresses of the peripherals, so that a register access in the
// firmware is a plain read or write of a volatile member. The pointer macros near the end turn
// each base address into a pointer to its map, and the static_asserts after each map stop the
// build when a member has moved from its address. The interrupt numbers and the priority width go
// to the inline NVIC functions of cortex_m0.h, which is why that header is included only after
// both are defined.
enum IRQn : int8_t {
    // Core exceptions are numbered below zero. They are not for NVIC_EnableIRQ, which keeps the
    // low five bits: SysTick's -1 would become 31, the line of EINT0. NVIC_SetPriority takes
    // SVCall, PendSV and SysTick from this group; NMI and HardFault have fixed priorities and no
    // field in SHP.
    NonMaskableInt_IRQn = -14,
    HardFault_IRQn = -13,
    SVCall_IRQn = -5,
    PendSV_IRQn = -2,
    SysTick_IRQn = -1,

    // From here a number n is bit n of ISER and ICER, and its priority is byte n & 3 of IPR[n >>
    // 2]. For I2C_IRQn, 15, that is bit 15 and the top byte of IPR[3].
    WAKEUP0_IRQn = 0,
    WAKEUP1_IRQn = 1,
    WAKEUP2_IRQn = 2,
    WAKEUP3_IRQn = 3,
    WAKEUP4_IRQn = 4,
    WAKEUP5_IRQn = 5,
    WAKEUP6_IRQn = 6,
    WAKEUP7_IRQn = 7,
    WAKEUP8_IRQn = 8,
    WAKEUP9_IRQn = 9,
    WAKEUP10_IRQn = 10,
    WAKEUP11_IRQn = 11,
    WAKEUP12_IRQn = 12,
    CAN_IRQn = 13,
    SSP1_IRQn = 14,
    I2C_IRQn = 15,
    TIMER_16_0_IRQn = 16,
    TIMER_16_1_IRQn = 17,
    TIMER_32_0_IRQn = 18,
    TIMER_32_1_IRQn = 19,
    SSP0_IRQn = 20,
    UART_IRQn = 21,
    Reserved0_IRQn = 22,
    Reserved1_IRQn = 23,
    ADC_IRQn = 24,
    WDT_IRQn = 25,
    BOD_IRQn = 26,
    FMC_IRQn = 27,
    EINT3_IRQn = 28,
    EINT2_IRQn = 29,
    EINT1_IRQn = 30,
    EINT0_IRQn = 31,
};
typedef enum IRQn IRQn_Type;
// The one-byte type must stay signed: NVIC_SetPriority picks SCB or NVIC by testing for a number
// below zero.
static_assert(sizeof(IRQn_Type) == 1);

// Priorities are 0 to 3, 0 the most urgent, held in the top two bits of a byte: NVIC_SetPriority
// shifts by 8 - 2 = 6, so 3 is stored as 0xC0. A 4 would lose its only set bit and act as 0.
// SysTick_Config derives the lowest priority, 3, from this value.
#define __NVIC_PRIO_BITS 2

struct I2C_Type {
    volatile uint32_t CONSET;  // 0x00
    volatile uint32_t STAT;    // 0x04
    volatile uint32_t DAT;     // 0x08
    volatile uint32_t ADR0;    // 0x0C
    volatile uint32_t SCLH;    // 0x10
    volatile uint32_t SCLL;    // 0x14
    volatile uint32_t CONCLR;  // 0x18
};
// The offsets are those of the hardware. A member added, dropped or resized shifts what follows
// it, and these checks then fail at compile time instead of letting writes reach the wrong
// register.
static_assert(offsetof(I2C_Type, CONSET) == 0x00);
static_assert(offsetof(I2C_Type, STAT) == 0x04);
static_assert(offsetof(I2C_Type, DAT) == 0x08);
static_assert(offsetof(I2C_Type, ADR0) == 0x0C);
static_assert(offsetof(I2C_Type, SCLH) == 0x10);
static_assert(offsetof(I2C_Type, SCLL) == 0x14);
static_assert(offsetof(I2C_Type, CONCLR) == 0x18);
static_assert(sizeof(I2C_Type) == 0x1C);

// With LCR bit 7 set, offsets 0x00 and 0x04 reach the divisor latch instead.
struct UART_Type {
    // Three names for one word: what an access reaches depends on its direction and on LCR bit 7,
    // not on the name used. Reading THR therefore does not give back the byte written.
    union {
        volatile uint32_t RBR;  // 0x00 read
        volatile uint32_t THR;  // 0x00 write
        volatile uint32_t DLL;  // 0x00 divisor latch
    };
    // LCR bit 7 has to be clear again before IER is written, or the interrupt enables land in the
    // divisor.
    union {
        volatile uint32_t DLM;  // 0x04 divisor latch
        volatile uint32_t IER;  // 0x04
    };
    // FCR cannot be changed by read-modify-write, because the read returns IIR. Write the whole
    // value.
    union {
        volatile uint32_t IIR;  // 0x08 read
        volatile uint32_t FCR;  // 0x08 write
    };
    volatile uint32_t LCR;      // 0x0C
    volatile uint32_t MCR;      // 0x10
    volatile uint32_t LSR;      // 0x14
    volatile uint32_t MSR;      // 0x18
    volatile uint32_t SCR;      // 0x1C
    // Fills 0x20 and 0x24, so that FDR falls on 0x28.
    volatile uint32_t RESERVED0[2];
    volatile uint32_t FDR;      // 0x28
};
static_assert(offsetof(UART_Type, RBR) == 0x00);
static_assert(offsetof(UART_Type, THR) == 0x00);
static_assert(offsetof(UART_Type, DLL) == 0x00);
static_assert(offsetof(UART_Type, DLM) == 0x04);
static_assert(offsetof(UART_Type, IER) == 0x04);
static_assert(offsetof(UART_Type, IIR) == 0x08);
static_assert(offsetof(UART_Type, FCR) == 0x08);
static_assert(offsetof(UART_Type, LCR) == 0x0C);
static_assert(offsetof(UART_Type, MCR) == 0x10);
static_assert(offsetof(UART_Type, LSR) == 0x14);
static_assert(offsetof(UART_Type, MSR) == 0x18);
static_assert(offsetof(UART_Type, SCR) == 0x1C);
static_assert(offsetof(UART_Type, FDR) == 0x28);
static_assert(sizeof(UART_Type) == 0x2C);

// One layout for the two 16-bit and the two 32-bit counter/timers.
struct TMR_Type {
    volatile uint32_t IR;    // 0x00
    volatile uint32_t TCR;   // 0x04
    // The member is 32 bits wide for the 16-bit timers too, but their count wraps after 0xFFFF.
    // Differences of such counts need a 16-bit mask, as in joystick_edge: from 0xFFFB to 0x0005 is
    // 10 counts.
    volatile uint32_t TC;    // 0x08
    // The counter advances once every PR + 1 clocks, hence the + 1 in joystick_init. With a 48 MHz
    // clock, a PR of 47 gives one count per microsecond.
    volatile uint32_t PR;    // 0x0C
    volatile uint32_t PC;    // 0x10
    volatile uint32_t MCR;   // 0x14
    volatile uint32_t MR0;   // 0x18
    volatile uint32_t MR1;   // 0x1C
    volatile uint32_t MR2;   // 0x20
    volatile uint32_t MR3;   // 0x24
    volatile uint32_t CCR;   // 0x28
    volatile uint32_t CR0;   // 0x2C
    volatile uint32_t RESERVED0[3];
    volatile uint32_t EMR;   // 0x3C
    // Twelve words from 0x40 lead to CTCR at 0x70.
    volatile uint32_t RESERVED1[12];
    volatile uint32_t CTCR;  // 0x70
    volatile uint32_t PWMC;  // 0x74
};
static_assert(offsetof(TMR_Type, IR) == 0x00);
static_assert(offsetof(TMR_Type, TCR) == 0x04);
static_assert(offsetof(TMR_Type, TC) == 0x08);
static_assert(offsetof(TMR_Type, PR) == 0x0C);
static_assert(offsetof(TMR_Type, PC) == 0x10);
static_assert(offsetof(TMR_Type, MCR) == 0x14);
static_assert(offsetof(TMR_Type, MR0) == 0x18);
static_assert(offsetof(TMR_Type, MR1) == 0x1C);
static_assert(offsetof(TMR_Type, MR2) == 0x20);
static_assert(offsetof(TMR_Type, MR3) == 0x24);
static_assert(offsetof(TMR_Type, CCR) == 0x28);
static_assert(offsetof(TMR_Type, CR0) == 0x2C);
static_assert(offsetof(TMR_Type, EMR) == 0x3C);
static_assert(offsetof(TMR_Type, CTCR) == 0x70);
static_assert(offsetof(TMR_Type, PWMC) == 0x74);
static_assert(sizeof(TMR_Type) == 0x78);

struct IOCON_Type {
    // Members stand in address order, which does not follow port and pin numbers: PIO2_6 is at
    // 0x00, PIO2_7 at 0x20 and PIO2_9 at 0x54. A pin's register cannot be computed from its
    // number, so pins are set up by name, as joystick_init does.
    volatile uint32_t PIO2_6;         // 0x00
    volatile uint32_t RESERVED0[3];
    volatile uint32_t PIO0_1;         // 0x10
    volatile uint32_t PIO1_8;         // 0x14
    volatile uint32_t RESERVED1[2];
    volatile uint32_t PIO2_7;         // 0x20
    volatile uint32_t PIO2_8;         // 0x24
    volatile uint32_t RESERVED2[2];
    volatile uint32_t PIO0_4;         // 0x30
    volatile uint32_t PIO0_5;         // 0x34
    volatile uint32_t PIO1_9;         // 0x38
    volatile uint32_t RESERVED3[6];
    volatile uint32_t PIO2_9;         // 0x54
    volatile uint32_t PIO2_10;        // 0x58
    volatile uint32_t RESERVED4;
    volatile uint32_t PIO0_8;         // 0x60
    volatile uint32_t PIO0_9;         // 0x64
    // This pin and SWDIO_PIO1_3 carry the serial wire debug signals; giving them another function
    // takes them from the debugger.
    volatile uint32_t SWCLK_PIO0_10;  // 0x68
    volatile uint32_t PIO1_10;        // 0x6C
    volatile uint32_t RESERVED5;
    volatile uint32_t R_PIO0_11;      // 0x74
    volatile uint32_t RESERVED6;
    volatile uint32_t R_PIO1_1;       // 0x7C
    volatile uint32_t R_PIO1_2;       // 0x80
    volatile uint32_t RESERVED7[3];
    volatile uint32_t SWDIO_PIO1_3;   // 0x90
    volatile uint32_t PIO1_4;         // 0x94
    volatile uint32_t RESERVED8[3];
    volatile uint32_t PIO1_6;         // 0xA4
    volatile uint32_t PIO1_7;         // 0xA8
};
static_assert(offsetof(IOCON_Type, PIO2_6) == 0x00);
static_assert(offsetof(IOCON_Type, PIO0_1) == 0x10);
static_assert(offsetof(IOCON_Type, PIO1_8) == 0x14);
static_assert(offsetof(IOCON_Type, PIO2_7) == 0x20);
static_assert(offsetof(IOCON_Type, PIO2_8) == 0x24);
static_assert(offsetof(IOCON_Type, PIO0_4) == 0x30);
static_assert(offsetof(IOCON_Type, PIO0_5) == 0x34);
static_assert(offsetof(IOCON_Type, PIO1_9) == 0x38);
static_assert(offsetof(IOCON_Type, PIO2_9) == 0x54);
static_assert(offsetof(IOCON_Type, PIO2_10) == 0x58);
static_assert(offsetof(IOCON_Type, PIO0_8) == 0x60);
static_assert(offsetof(IOCON_Type, PIO0_9) == 0x64);
static_assert(offsetof(IOCON_Type, SWCLK_PIO0_10) == 0x68);
static_assert(offsetof(IOCON_Type, PIO1_10) == 0x6C);
static_assert(offsetof(IOCON_Type, R_PIO0_11) == 0x74);
static_assert(offsetof(IOCON_Type, R_PIO1_1) == 0x7C);
static_assert(offsetof(IOCON_Type, R_PIO1_2) == 0x80);
static_assert(offsetof(IOCON_Type, SWDIO_PIO1_3) == 0x90);
static_assert(offsetof(IOCON_Type, PIO1_4) == 0x94);
static_assert(offsetof(IOCON_Type, PIO1_6) == 0xA4);
static_assert(offsetof(IOCON_Type, PIO1_7) == 0xA8);
static_assert(sizeof(IOCON_Type) == 0xAC);

struct SYSCON_Type {
    volatile uint32_t SYSMEMREMAP;    // 0x000
    volatile uint32_t PRESETCTRL;     // 0x004
    volatile uint32_t SYSPLLCTRL;     // 0x008
    volatile uint32_t SYSPLLSTAT;     // 0x00C
    volatile uint32_t RESERVED0[4];
    volatile uint32_t SYSOSCCTRL;     // 0x020
    volatile uint32_t WDTOSCCTRL;     // 0x024
    volatile uint32_t RESERVED1[6];
    volatile uint32_t SYSPLLCLKSEL;   // 0x040
    volatile uint32_t SYSPLLCLKUEN;   // 0x044
    volatile uint32_t RESERVED2[10];
    volatile uint32_t MAINCLKSEL;     // 0x070
    volatile uint32_t MAINCLKUEN;     // 0x074
    volatile uint32_t SYSAHBCLKDIV;   // 0x078
    volatile uint32_t RESERVED3;
    volatile uint32_t SYSAHBCLKCTRL;  // 0x080
    volatile uint32_t RESERVED4[4];
    volatile uint32_t SSP0CLKDIV;     // 0x094
    volatile uint32_t UARTCLKDIV;     // 0x098
    volatile uint32_t SSP1CLKDIV;     // 0x09C
    // A gap's length is the distance to the next register over 4: from 0x0A0 to 0x154 is 0xB4
    // bytes, 45 words.
    volatile uint32_t RESERVED5[45];
    volatile uint32_t SYSTCKCAL;      // 0x154
    volatile uint32_t RESERVED6[56];
    volatile uint32_t PDRUNCFG;       // 0x238
};
static_assert(offsetof(SYSCON_Type, SYSMEMREMAP) == 0x000);
static_assert(offsetof(SYSCON_Type, PRESETCTRL) == 0x004);
static_assert(offsetof(SYSCON_Type, SYSPLLCTRL) == 0x008);
static_assert(offsetof(SYSCON_Type, SYSPLLSTAT) == 0x00C);
static_assert(offsetof(SYSCON_Type, SYSOSCCTRL) == 0x020);
static_assert(offsetof(SYSCON_Type, WDTOSCCTRL) == 0x024);
static_assert(offsetof(SYSCON_Type, SYSPLLCLKSEL) == 0x040);
static_assert(offsetof(SYSCON_Type, SYSPLLCLKUEN) == 0x044);
static_assert(offsetof(SYSCON_Type, MAINCLKSEL) == 0x070);
static_assert(offsetof(SYSCON_Type, MAINCLKUEN) == 0x074);
static_assert(offsetof(SYSCON_Type, SYSAHBCLKDIV) == 0x078);
static_assert(offsetof(SYSCON_Type, SYSAHBCLKCTRL) == 0x080);
static_assert(offsetof(SYSCON_Type, SSP0CLKDIV) == 0x094);
static_assert(offsetof(SYSCON_Type, UARTCLKDIV) == 0x098);
static_assert(offsetof(SYSCON_Type, SSP1CLKDIV) == 0x09C);
static_assert(offsetof(SYSCON_Type, SYSTCKCAL) == 0x154);
static_assert(offsetof(SYSCON_Type, PDRUNCFG) == 0x238);
static_assert(sizeof(SYSCON_Type) == 0x23C);

// MASKED_ACCESS[m] reads the pins ANDed with mask m and writes only the pins
// in m; DATA is the word for the full mask 0xFFF.
struct GPIO_Type {
    // The index is the pin mask itself, carried in the address: element 0x008, at offset 0x20,
    // touches pin 3 alone. A write through it is a single store, so an interrupt that changes
    // other pins of the port cannot be undone by it. The array ends at mask 0xFFE, since the word
    // for 0xFFF is DATA.
    volatile uint32_t MASKED_ACCESS[4095];  // 0x0000
    volatile uint32_t DATA;                 // 0x3FFC
    // 4096 words, 0x4000 bytes, from 0x4000 up to DIR.
    volatile uint32_t RESERVED0[4096];
    volatile uint32_t DIR;                  // 0x8000
    volatile uint32_t IS;                   // 0x8004
    volatile uint32_t IBE;                  // 0x8008
    volatile uint32_t IEV;                  // 0x800C
    volatile uint32_t IE;                   // 0x8010
    // Pending edges before the enable mask is applied; MIS shows them after it. joystick_tick
    // reads this one to find an edge whose handler has not run yet.
    volatile uint32_t RIS;                  // 0x8014
    volatile uint32_t MIS;                  // 0x8018
    // Writing a 1 drops that pin's pending edge and a 0 leaves it, so a plain write of the pin
    // mask is enough.
    volatile uint32_t IC;                   // 0x801C
};
static_assert(offsetof(GPIO_Type, MASKED_ACCESS) == 0x0000);
static_assert(offsetof(GPIO_Type, DATA) == 0x3FFC);
static_assert(offsetof(GPIO_Type, DIR) == 0x8000);
static_assert(offsetof(GPIO_Type, IS) == 0x8004);
static_assert(offsetof(GPIO_Type, IBE) == 0x8008);
static_assert(offsetof(GPIO_Type, IEV) == 0x800C);
static_assert(offsetof(GPIO_Type, IE) == 0x8010);
static_assert(offsetof(GPIO_Type, RIS) == 0x8014);
static_assert(offsetof(GPIO_Type, MIS) == 0x8018);
static_assert(offsetof(GPIO_Type, IC) == 0x801C);
static_assert(sizeof(GPIO_Type) == 0x8020);

// GPIO ports lie 0x10000 apart, which leaves room for the 0x8020 bytes of each map.
#define I2C_BASE     0x40000000UL
#define UART_BASE    0x40008000UL
#define TMR16B0_BASE 0x4000C000UL
#define TMR16B1_BASE 0x40010000UL
#define TMR32B0_BASE 0x40014000UL
#define TMR32B1_BASE 0x40018000UL
#define IOCON_BASE   0x40044000UL
#define SYSCON_BASE  0x40048000UL
#define GPIO0_BASE   0x50000000UL
#define GPIO1_BASE   0x50010000UL
#define GPIO2_BASE   0x50020000UL
#define GPIO3_BASE   0x50030000UL

// These are macros because a reinterpret_cast from an integer is not allowed in a constexpr
// pointer. They replace the bare words I2C, UART and so on in code after the include, so no
// variable or enumerator there can bear these names.
#define I2C     (reinterpret_cast<I2C_Type *>(I2C_BASE))
#define UART    (reinterpret_cast<UART_Type *>(UART_BASE))
#define TMR16B0 (reinterpret_cast<TMR_Type *>(TMR16B0_BASE))
#define TMR16B1 (reinterpret_cast<TMR_Type *>(TMR16B1_BASE))
#define TMR32B0 (reinterpret_cast<TMR_Type *>(TMR32B0_BASE))
#define TMR32B1 (reinterpret_cast<TMR_Type *>(TMR32B1_BASE))
#define IOCON   (reinterpret_cast<IOCON_Type *>(IOCON_BASE))
#define SYSCON  (reinterpret_cast<SYSCON_Type *>(SYSCON_BASE))
#define GPIO0   (reinterpret_cast<GPIO_Type *>(GPIO0_BASE))
#define GPIO1   (reinterpret_cast<GPIO_Type *>(GPIO1_BASE))
#define GPIO2   (reinterpret_cast<GPIO_Type *>(GPIO2_BASE))
#define GPIO3   (reinterpret_cast<GPIO_Type *>(GPIO3_BASE))

#include "cortex_m0.h"

#endif
