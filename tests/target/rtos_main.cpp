// The RTOS-style image: two threads on the process stack, each with a stack of
// its own, started by SVC and switched by PendSV, which the tick pends and the
// threads pend themselves: thread 0 after a pseudo-random count (1 in 16),
// thread 1 every count but each eighth, when it sleeps in WFI until the tick.
// The tick is more urgent than PendSV and comes at any point of the switching,
// so it nests in PendSV and arrives late on its entry.
#include "Mirel.h"

extern "C" {

constexpr uint32_t kStackWords = 64, kFrameWords = 8, kSavedWords = 8;   // the hardware frame; r4-r11
constexpr uint32_t kThumbState = 1u << 24, kPendSvSet = 1u << 28;
constexpr uint32_t kTickCycles = 1500;
constexpr uint32_t kScramble = 2654435761u;   // Knuth's multiplicative hash

volatile uint32_t rtos_counts[2];
volatile uint32_t rtos_ticks;
uint32_t* rtos_sp[2];     // each thread's saved SP, at its r4-r11
uint32_t rtos_current;
alignas(8) uint32_t rtos_stacks[2][kStackWords];

static void yield() { SCB->ICSR = kPendSvSet; }

[[noreturn]] static void thread(uint32_t id)
{
    for (;;) {
        uint32_t count = rtos_counts[id] + 1;
        rtos_counts[id] = count;
        if (id && (count & 7) == 0)
            __asm volatile("wfi");
        else if (id || (count * kScramble) >> 28 == 0)
            yield();
    }
}

void SysTick_Handler(void)
{
    rtos_ticks = rtos_ticks + 1;
    yield();
}

// Starts thread 0: its first frame is unstacked from the process stack.
__attribute__((naked)) void SVCall_Handler(void)
{
    __asm volatile(
        ".syntax unified\n"
        "ldr r0, =rtos_sp\n"
        "ldr r0, [r0]\n"
        "adds r0, #32\n"   // past the saved r4-r11
        "msr psp, r0\n"
        "ldr r0, =0xFFFFFFFD\n"
        "bx r0\n"
        ".ltorg\n");
}

// Saves r4-r11 below the frame on the running thread's stack and takes the
// other's.
__attribute__((naked)) void PendSV_Handler(void)
{
    __asm volatile(
        ".syntax unified\n"
        "mrs r0, psp\n"
        "subs r0, #32\n"
        "ldr r2, =rtos_current\n"
        "ldr r1, [r2]\n"
        "lsls r3, r1, #2\n"
        "ldr r2, =rtos_sp\n"
        "str r0, [r2, r3]\n"
        "stmia r0!, {r4-r7}\n"
        "mov r4, r8\n"
        "mov r5, r9\n"
        "mov r6, r10\n"
        "mov r7, r11\n"
        "stmia r0!, {r4-r7}\n"
        "movs r3, #1\n"
        "eors r1, r3\n"
        "ldr r2, =rtos_current\n"
        "str r1, [r2]\n"
        "lsls r3, r1, #2\n"
        "ldr r2, =rtos_sp\n"
        "ldr r0, [r2, r3]\n"
        "adds r0, #16\n"
        "ldmia r0!, {r4-r7}\n"
        "mov r8, r4\n"
        "mov r9, r5\n"
        "mov r10, r6\n"
        "mov r11, r7\n"
        "msr psp, r0\n"
        "subs r0, #32\n"
        "ldmia r0!, {r4-r7}\n"
        "ldr r0, =0xFFFFFFFD\n"
        "bx r0\n"
        ".ltorg\n");
}
}

int main(void)
{
    for (uint32_t id = 0; id < 2; ++id) {
        uint32_t* frame = &rtos_stacks[id][kStackWords - kFrameWords];
        frame[0] = id;                                        // r0: the thread's argument
        frame[6] = reinterpret_cast<uint32_t>(&thread) & ~1u;   // the return address
        frame[7] = kThumbState;
        rtos_sp[id] = frame - kSavedWords;
    }
    NVIC_SetPriority(PendSV_IRQn, 3);
    SysTick_Config(kTickCycles);
    NVIC_SetPriority(SysTick_IRQn, 2);
    __asm volatile("svc 0");
    for (;;) {
    }
}
