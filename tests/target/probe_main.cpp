// The probe image: start-up code, clock set-up and core_access, plus shims that
// let the virtual board's tests call the header-level core functions by name and
// watch exceptions nest. main idles.
#include "Mirel.h"

extern "C" {

volatile uint8_t probe_log[16];
volatile uint32_t probe_log_len;

static void probe_note(uint8_t event)
{
    if (probe_log_len < sizeof probe_log)
        probe_log[probe_log_len] = event;
    probe_log_len = probe_log_len + 1;
}

uint32_t probe_SysTick_Config(uint32_t ticks) { return SysTick_Config(ticks); }
void probe_NVIC_SetPriority(int32_t irq, uint32_t priority) { NVIC_SetPriority(IRQn_Type(irq), priority); }
void probe_NVIC_EnableIRQ(int32_t irq) { NVIC_EnableIRQ(IRQn_Type(irq)); }
void probe_NVIC_DisableIRQ(int32_t irq) { NVIC_DisableIRQ(IRQn_Type(irq)); }
uint32_t probe_read(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
void probe_write(uint32_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(address) = value; }

// PendSV pends the CAN interrupt from inside its handler: whether CAN runs
// before 'p' shows whether it pre-empted.
void PendSV_Handler(void)
{
    probe_note('P');
    NVIC->ISPR = 1u << CAN_IRQn;
    probe_note('p');
}

void CAN_IRQHandler(void) { probe_note('C'); }

// Loops of known cycles for the profile: probe_spin(n) takes 4n + 1 (SUBS 1,
// BNE 3 taken and 1 not, BX 3), probe_spins calls it `times` times.
__attribute__((naked, noinline)) void probe_spin(uint32_t)
{
    asm volatile(".syntax unified\n"
                 "1: subs r0, #1\n"
                 "   bne 1b\n"
                 "   bx lr\n");
}

void probe_spins(uint32_t times, uint32_t n)
{
    for (uint32_t i = 0; i < times; ++i)
        probe_spin(n);
}
}

int main(void)
{
    for (;;) {
    }
}
