/*
 * Computes the pin levels of a port and derives its interrupts from them. Whatever can move a pin
 * or alter a trigger setting follows one pattern: take levels(), change the state, then pass the
 * old levels to update(), which finds the edges by comparison. Taking the levels after the change
 * would lose the edge.
 */
#include "Gpio.h"

#include <cstdio>

namespace sim {

Gpio::Gpio(std::string name) : Peripheral(std::move(name))
{
    auto config = [this](const char* regName, uint32_t& reg) -> Register {
        return {regName, [&reg] { return reg; }, [this, &reg](uint32_t v) {
                    // Of these registers only DIR can change an output, so the hook runs for it
                    // alone, while the old direction is still in force.
                    if (&reg == &dir_ && onOutputsChanging)
                        onOutputsChanging();
                    uint32_t before = levels();
                    reg = v & kPinMask;
                    update(before);
                }};
    };
    define({
        {0x8000, config("DIR", dir_)},
        {0x8004, config("IS", is_)},
        {0x8008, config("IBE", ibe_)},
        {0x800C, config("IEV", iev_)},
        {0x8010, config("IE", ie_)},
        {0x8014, readOnly("RIS", [this] { return ris_; })},
        {0x8018, readOnly("MIS", [this] { return ris_ & ie_; })},
        {0x801C, {"IC", nullptr, [this](uint32_t v) {
                      uint32_t before = levels();
                      ris_ &= ~(v & ~is_ & kPinMask);  // level-triggered bits follow the pin
                      update(before);
                  }}},
    });
}

uint32_t Gpio::levels() const
{
    // A pin that no device drives counts as 1. With only pin 0 driven, and driven low, the inputs
    // are 0xFFE.
    uint32_t inputs = (driven_ & drivenLevel_) | (~driven_ & kPinMask);
    return ((data_ & dir_) | (inputs & ~dir_)) & kPinMask;
}

void Gpio::drive(int pin, bool level)
{
    uint32_t before = levels();
    driven_ |= 1u << pin;
    drivenLevel_ = level ? drivenLevel_ | 1u << pin : drivenLevel_ & ~(1u << pin);
    update(before);
}

void Gpio::release(int pin)
{
    uint32_t before = levels();
    driven_ &= ~(1u << pin);
    update(before);
}

void Gpio::update(uint32_t before)
{
    uint32_t now = levels();
    uint32_t rising = now & ~before, falling = before & ~now;
    // IBE selects both edges; where it is clear, IEV picks rising (1) or falling (0).
    uint32_t edges = (rising | falling) & ibe_;
    edges |= rising & ~ibe_ & iev_;
    edges |= falling & ~ibe_ & ~iev_;
    ris_ |= edges & ~is_;
    // Level-triggered bits are recomputed each time and set where the pin equals IEV, so with IEV
    // 0 a low pin sets its bit and a high one clears it. Latched edge bits are kept.
    ris_ = (ris_ & ~is_) | (~(now ^ iev_) & is_ & kPinMask);
    if (onOutputChange && ((before ^ now) & dir_))
        onOutputChange(now);
    bool line = (ris_ & ie_) != 0;
    if (line != line_) {
        line_ = line;
        if (onInterrupt)
            onInterrupt(line);
    }
}

// Word 4 x m of the data area reads the pins ANDed with m and writes only the
// pins in m.
std::optional<uint32_t> Gpio::read(uint32_t offset)
{
    if (offset < kDataEnd)
        return levels() & (offset >> 2);
    return Peripheral::read(offset);
}

bool Gpio::write(uint32_t offset, uint32_t value)
{
    if (offset >= kDataEnd)
        return Peripheral::write(offset, value);
    // The address carries the mask: offset 0x14 gives 5, so only pins 0 and 2 are written.
    uint32_t mask = (offset >> 2) & kPinMask;
    if (onOutputsChanging)
        onOutputsChanging();
    uint32_t before = levels();
    data_ = (data_ & ~mask) | (value & mask);
    update(before);
    return true;
}

std::string Gpio::registerName(uint32_t offset) const
{
    // This offset selects all twelve pins, so it is tested before the masked form.
    if (offset == 0x3FFC)
        return "DATA";
    if (offset < kDataEnd) {
        char text[24];
        std::snprintf(text, sizeof text, "DATA[0x%03X]", offset >> 2);
        return text;
    }
    return Peripheral::registerName(offset);
}

}  // namespace sim
