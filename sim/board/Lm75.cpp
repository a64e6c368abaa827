/*
 * Serves four 16-bit registers to the bus one byte at a time. select() starts a transfer and
 * rewinds the byte index, and in a write the first byte then sets the pointer. The pointer
 * outlives the transfer, so a later read returns the register chosen by an earlier write.
 */
#include "Lm75.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace sim {

Lm75::Lm75()
{
    registers_[2] = 75 * 256;
    registers_[3] = 80 * 256;
    setTemperature(25.0);
}

void Lm75::setTemperature(double celsius)
{
    if (!(celsius >= kMinCelsius && celsius <= kMaxCelsius))
        throw std::out_of_range("temperature sensor: " + std::to_string(celsius) +
                                " degrees C is outside its range of -55 to +125");
    // Rounds to eighths of a degree, then scales to 1/256: 25.3 becomes 202 eighths, stored as
    // 6464, which is 25.25.
    registers_[0] = int16_t(std::lround(celsius * 8) * 32);
}

void Lm75::select(bool read)
{
    expectPointer_ = !read;
    index_ = 0;
}

bool Lm75::write(uint8_t byte)
{
    if (expectPointer_) {
        pointer_ = byte & 3;
        expectPointer_ = false;
        index_ = 0;
        return true;
    }
    if (pointer_ == 0)
        return true;   // the temperature register is read-only; the sensor still acknowledges
    // Each byte replaces only its own half: 0x4B and then 0xFF store 0x4B80, or 75.5 degrees.
    uint16_t value = uint16_t(registers_[pointer_]);
    if (length() == 1)
        value = byte;
    else if (index_ % 2 == 0)
        value = uint16_t((byte << 8) | (value & 0xFF));
    else
        value = uint16_t((value & 0xFF00) | (byte & 0x80));   // set-points keep 0.5 degree steps
    registers_[pointer_] = int16_t(value);
    ++index_;
    return true;
}

uint8_t Lm75::read()
{
    uint16_t value = uint16_t(registers_[pointer_]);
    size_t i = index_++ % length();
    if (length() == 1)
        return uint8_t(value);
    return uint8_t(i == 0 ? value >> 8 : value);
}

}  // namespace sim
