// Pin configuration: one word per pin, the function (bits 2:0) that says which
// signal the pin carries, the mode (bits 4:3: none, pull-down, pull-up,
// repeater) and hysteresis. The words are stored and read back; which signal a
// pin then carries is the board's wiring (sim/BoardPins), which asks here.
#pragma once

#include "platform/Peripheral.h"

#include <functional>
#include <map>

namespace sim {

class Iocon : public Peripheral {
public:
    static constexpr uint32_t kFunctionMask = 0x7, kModeShift = 3, kModeMask = 0x3, kModePullUp = 2;

    Iocon();
    uint32_t pin(uint32_t offset) const { return values_.at(offset); }
    uint32_t function(uint32_t offset) const { return pin(offset) & kFunctionMask; }
    bool pulledUp(uint32_t offset) const { return (pin(offset) >> kModeShift & kModeMask) == kModePullUp; }

    // Called before a pin's word changes (the bridge accounts up to then), and after.
    std::function<void()> onChanging, onChanged;

    void serialize(Archive& a) override
    {
        for (auto& [offset, value] : values_)
            a(value);
    }

private:
    std::map<uint32_t, uint32_t> values_;
};

// The pin words at their offsets in the block.
struct IoconMap {
    uint32_t PIO2_6;          // 0x00
    uint32_t reserved0;
    uint32_t PIO2_0;          // 0x08
    uint32_t reserved1;
    uint32_t PIO0_1;          // 0x10
    uint32_t PIO1_8;          // 0x14
    uint32_t reserved2[2];
    uint32_t PIO2_7;          // 0x20
    uint32_t PIO2_8;          // 0x24
    uint32_t PIO2_1;          // 0x28
    uint32_t reserved3;
    uint32_t PIO0_4;          // 0x30
    uint32_t PIO0_5;          // 0x34
    uint32_t PIO1_9;          // 0x38
    uint32_t reserved4[5];
    uint32_t PIO0_7;          // 0x50
    uint32_t PIO2_9;          // 0x54
    uint32_t PIO2_10;         // 0x58
    uint32_t PIO2_2;          // 0x5C
    uint32_t PIO0_8;          // 0x60
    uint32_t PIO0_9;          // 0x64
    uint32_t SWCLK_PIO0_10;   // 0x68
    uint32_t PIO1_10;         // 0x6C
    uint32_t reserved5;
    uint32_t R_PIO0_11;       // 0x74
    uint32_t reserved6;
    uint32_t R_PIO1_1;        // 0x7C
    uint32_t R_PIO1_2;        // 0x80
    uint32_t reserved7[3];
    uint32_t SWDIO_PIO1_3;    // 0x90
    uint32_t PIO1_4;          // 0x94
    uint32_t reserved8[3];
    uint32_t PIO1_6;          // 0xA4
    uint32_t PIO1_7;          // 0xA8
};

}  // namespace sim
