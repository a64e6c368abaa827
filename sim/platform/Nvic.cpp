/*
 * Turns the interrupt controller's register accesses into calls on the shared Exceptions object.
 * Enable and pending state live there and are gathered into a mask at each read, while priorities
 * are kept here as register words and passed on at each write.
 */
#include "platform/Nvic.h"

namespace sim {

namespace {
constexpr uint32_t kImplementedPriorityBits = 0xC0C0C0C0;
}

Nvic::Nvic(Exceptions& exceptions) : Peripheral("NVIC"), exc_(exceptions)
{
    auto eachSet = [](uint32_t v, auto fn) {
        for (int irq = 0; irq < 32; ++irq)
            if (v & (1u << irq))
                fn(irq);
    };
    auto enabledMask = [this] {
        uint32_t m = 0;
        for (int irq = 0; irq < 32; ++irq)
            m |= uint32_t(exc_.enabled(irq)) << irq;
        return m;
    };
    auto pendingMask = [this] {
        uint32_t m = 0;
        for (int irq = 0; irq < 32; ++irq)
            m |= uint32_t(exc_.pending(Exceptions::kFirstIrq + irq)) << irq;
        return m;
    };
    // Only the one bits of a written value act, so writing 0 changes nothing, and both registers
    // of a pair read the same mask. Enables take the bare interrupt number, pending calls the
    // number offset by kFirstIrq.
    define({
        {0x000, {"ISER", enabledMask, [=, this](uint32_t v) { eachSet(v, [this](int i) { exc_.setEnabled(i, true); }); }}},
        {0x080, {"ICER", enabledMask, [=, this](uint32_t v) { eachSet(v, [this](int i) { exc_.setEnabled(i, false); }); }}},
        {0x100, {"ISPR", pendingMask,
                 [=, this](uint32_t v) { eachSet(v, [this](int i) { exc_.pend(Exceptions::kFirstIrq + i); }); }}},
        {0x180, {"ICPR", pendingMask,
                 [=, this](uint32_t v) { eachSet(v, [this](int i) { exc_.unpend(Exceptions::kFirstIrq + i); }); }}},
    });
    static const char* const names[8] = {"IPR0", "IPR1", "IPR2", "IPR3", "IPR4", "IPR5", "IPR6", "IPR7"};
    for (int w = 0; w < 8; ++w)
        define(0x300 + 4 * w, {names[w], [this, w] { return ipr_[w]; }, [this, w](uint32_t v) { writePriority(w, v); }});
}

void Nvic::writePriority(int word, uint32_t value)
{
    // Unimplemented bits are dropped before storing, so writing 0xFFFFFFFF reads back as
    // 0xC0C0C0C0.
    ipr_[word] = value & kImplementedPriorityBits;
    for (int b = 0; b < 4; ++b)
        exc_.setPriority(Exceptions::kFirstIrq + 4 * word + b, int(ipr_[word] >> (8 * b + 6)));
}

}  // namespace sim
