// Temperature sensor: one transaction writes the register pointer 0 and,
// after a repeated START, reads the two bytes of the temperature register.
#include "lm75a.h"

#include "i2c.h"

namespace {

constexpr uint8_t LM75A_I2C_ADDRESS = 0x90;
constexpr uint8_t LM75A_REG_TEMP = 0x00;

}  // namespace

extern "C" {

void lm75a_startRead(void)
{
    I2CWriteLength = 2;
    I2CReadLength = 2;
    I2CMasterBuffer[0] = LM75A_I2C_ADDRESS;
    I2CMasterBuffer[1] = LM75A_REG_TEMP;
    I2CMasterBuffer[2] = LM75A_I2C_ADDRESS | RD_BIT;
    I2CStart();
}

int32_t lm75a_readTemp(void)
{
    // The buffer still holds the last good bytes after a failed read: never show them as new.
    if (I2CMasterState != I2C_OK) {
        return LM75A_NO_READING;
    }
    // 1/256 degree, most significant byte first.
    const int16_t t = static_cast<int16_t>((I2CSlaveBuffer[0] << 8) | I2CSlaveBuffer[1]);
    return (static_cast<int32_t>(t) * 100) >> 8;
}

}
