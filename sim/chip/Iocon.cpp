/*
 * Gives each listed pin a configuration register that stores what is written and tells its
 * listeners before and after. The register's offset, name and reset value come from one table,
 * which the constructor walks once. What a setting means for the pin is left to the listeners;
 * nothing here interprets the bits.
 */
#include "Iocon.h"

#include <cstddef>

namespace sim {

namespace {

// The table takes its offsets from the IoconMap fields, so these checks stop the build if a change
// to the struct moves a register.
static_assert(offsetof(IoconMap, PIO2_6) == 0x00);
static_assert(offsetof(IoconMap, PIO2_0) == 0x08);
static_assert(offsetof(IoconMap, PIO0_1) == 0x10);
static_assert(offsetof(IoconMap, PIO1_8) == 0x14);
static_assert(offsetof(IoconMap, PIO2_7) == 0x20);
static_assert(offsetof(IoconMap, PIO2_8) == 0x24);
static_assert(offsetof(IoconMap, PIO2_1) == 0x28);
static_assert(offsetof(IoconMap, PIO0_4) == 0x30);
static_assert(offsetof(IoconMap, PIO0_5) == 0x34);
static_assert(offsetof(IoconMap, PIO1_9) == 0x38);
static_assert(offsetof(IoconMap, PIO0_7) == 0x50);
static_assert(offsetof(IoconMap, PIO2_9) == 0x54);
static_assert(offsetof(IoconMap, PIO2_10) == 0x58);
static_assert(offsetof(IoconMap, PIO2_2) == 0x5C);
static_assert(offsetof(IoconMap, PIO0_8) == 0x60);
static_assert(offsetof(IoconMap, PIO0_9) == 0x64);
static_assert(offsetof(IoconMap, SWCLK_PIO0_10) == 0x68);
static_assert(offsetof(IoconMap, PIO1_10) == 0x6C);
static_assert(offsetof(IoconMap, R_PIO0_11) == 0x74);
static_assert(offsetof(IoconMap, R_PIO1_1) == 0x7C);
static_assert(offsetof(IoconMap, R_PIO1_2) == 0x80);
static_assert(offsetof(IoconMap, SWDIO_PIO1_3) == 0x90);
static_assert(offsetof(IoconMap, PIO1_4) == 0x94);
static_assert(offsetof(IoconMap, PIO1_6) == 0xA4);
static_assert(offsetof(IoconMap, PIO1_7) == 0xA8);

struct PinRegister {
    uint32_t offset;
    const char* name;
    uint32_t reset;
};

// One field name yields both the offset and the printed name, so the two cannot drift apart.
#define SIM_IOCON_PIN(name, reset) {offsetof(IoconMap, name), #name, reset}

// Reset values: function 0 with pull-up (0xD0); the two I2C pins reset with
// no pull resistor (0x00).
constexpr PinRegister kPins[] = {
    SIM_IOCON_PIN(PIO2_6, 0xD0),       SIM_IOCON_PIN(PIO2_0, 0xD0),    SIM_IOCON_PIN(PIO0_1, 0xD0),
    SIM_IOCON_PIN(PIO1_8, 0xD0),       SIM_IOCON_PIN(PIO2_7, 0xD0),    SIM_IOCON_PIN(PIO2_8, 0xD0),
    SIM_IOCON_PIN(PIO2_1, 0xD0),       SIM_IOCON_PIN(PIO0_4, 0x00),    SIM_IOCON_PIN(PIO0_5, 0x00),
    SIM_IOCON_PIN(PIO1_9, 0xD0),       SIM_IOCON_PIN(PIO0_7, 0xD0),    SIM_IOCON_PIN(PIO2_9, 0xD0),
    SIM_IOCON_PIN(PIO2_10, 0xD0),      SIM_IOCON_PIN(PIO2_2, 0xD0),    SIM_IOCON_PIN(PIO0_8, 0xD0),
    SIM_IOCON_PIN(PIO0_9, 0xD0),       SIM_IOCON_PIN(SWCLK_PIO0_10, 0xD0), SIM_IOCON_PIN(PIO1_10, 0xD0),
    SIM_IOCON_PIN(R_PIO0_11, 0xD0),    SIM_IOCON_PIN(R_PIO1_1, 0xD0),  SIM_IOCON_PIN(R_PIO1_2, 0xD0),
    SIM_IOCON_PIN(SWDIO_PIO1_3, 0xD0), SIM_IOCON_PIN(PIO1_4, 0xD0),    SIM_IOCON_PIN(PIO1_6, 0xD0),
    SIM_IOCON_PIN(PIO1_7, 0xD0),
};

#undef SIM_IOCON_PIN

}  // namespace

Iocon::Iocon() : Peripheral("IOCON")
{
    for (const PinRegister& p : kPins) {
        // The accessors below keep a reference to this entry, so entries of values_ must not be
        // moved or erased while the registers are in use.
        uint32_t& value = values_[p.offset] = p.reset;
        define(p.offset, {p.name, [&value] { return value; }, [this, &value](uint32_t v) {
                              // Called before the store, so a listener can still act on the old
                              // setting. Both hooks run on every write, even one that repeats the
                              // current value.
                              if (onChanging)
                                  onChanging();
                              // Only the low eleven bits are kept: writing 0x8D1 stores 0x0D1.
                              value = v & 0x7FF;
                              if (onChanged)
                                  onChanged();
                          }});
    }
}

}  // namespace sim
