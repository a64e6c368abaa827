// Temperature sensor on the I2C bus (address bytes 0x90/0x91).
#ifndef LM75A_H
#define LM75A_H

#include <cstdint>

// Returned when the sensor did not answer: no temperature the sensor can report.
constexpr int32_t LM75A_NO_READING = INT32_MIN;

extern "C" {

// Starts the read of the temperature register on the bus.
void lm75a_startRead(void);
// Once that read has ended: the temperature in hundredths of a degree
// Celsius, rounded towards minus infinity, or LM75A_NO_READING.
int32_t lm75a_readTemp(void);

}

#endif
