#include "Iocon.h"

namespace sim {

namespace {

struct PinRegister {
    uint32_t offset;
    const char* name;
    uint32_t reset;
};

// Reset values: GPIO function with pull-up (0xD0); the pins whose first function
// is not GPIO reset to that function (0xD0 as well, function field 0).
constexpr PinRegister kPins[] = {
    {0x00, "PIO2_6", 0xD0},   {0x10, "PIO0_1", 0xD0},  {0x14, "PIO1_8", 0xD0},        {0x20, "PIO2_7", 0xD0},
    {0x24, "PIO2_8", 0xD0},   {0x30, "PIO0_4", 0x00},  {0x34, "PIO0_5", 0x00},        {0x38, "PIO1_9", 0xD0},
    {0x54, "PIO2_9", 0xD0},   {0x58, "PIO2_10", 0xD0}, {0x60, "PIO0_8", 0xD0},        {0x64, "PIO0_9", 0xD0},
    {0x68, "SWCLK_PIO0_10", 0xD0}, {0x6C, "PIO1_10", 0xD0}, {0x74, "R_PIO0_11", 0xD0}, {0x7C, "R_PIO1_1", 0xD0},
    {0x80, "R_PIO1_2", 0xD0}, {0x90, "SWDIO_PIO1_3", 0xD0}, {0x94, "PIO1_4", 0xD0},    {0xA4, "PIO1_6", 0xD0},
    {0xA8, "PIO1_7", 0xD0},
};

}  // namespace

Iocon::Iocon() : Peripheral("IOCON")
{
    for (const PinRegister& p : kPins) {
        values_[p.offset] = p.reset;
        define(p.offset, plain(p.name, values_[p.offset], 0x7FF));
    }
}

}  // namespace sim
