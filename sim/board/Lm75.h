// The board's temperature sensor on the I2C bus at address bytes 0x90 (write)
// and 0x91 (read).
//
// Modelled: the register pointer (first byte written), the temperature
// register (two bytes, most significant first, two's complement in 1/256
// degree with the sensor's 0.125 degree resolution: the low 5 bits read 0),
// the configuration byte and the two-byte hysteresis and over-temperature
// set-points, stored and read back. Reads past a register's length repeat it.
// The temperature is a property that tests and scenarios set, in degrees
// Celsius, within the sensor's range.
//
// Not modelled: conversion time, shutdown, the over-temperature output and its
// fault queue.
#pragma once

#include "chip/I2c.h"

#include <array>
#include <cstdint>

namespace sim {

class Lm75 : public I2cDevice {
public:
    static constexpr uint8_t kAddress = 0x90;
    static constexpr double kMinCelsius = -55.0, kMaxCelsius = 125.0;

    Lm75();

    // Rounded to the sensor's 0.125 degree steps; throws std::out_of_range
    // outside -55 to +125 degrees.
    void setTemperature(double celsius);
    double temperature() const { return registers_[0] / 256.0; }
    uint8_t pointer() const { return pointer_; }

    void select(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void serialize(Archive& a) override
    {
        a(registers_).index(pointer_, registers_.size());
        a(expectPointer_)(index_);
    }

private:
    size_t length() const { return pointer_ == 1 ? 1 : 2; }

    std::array<int16_t, 4> registers_{};   // temperature, configuration, hysteresis, over-temperature
    uint8_t pointer_ = 0;
    bool expectPointer_ = false;
    size_t index_ = 0;
};

}  // namespace sim
