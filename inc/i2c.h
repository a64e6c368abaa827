// I2C master engine: one transaction at a time, carried by the controller's
// interrupt. The caller fills I2CMasterBuffer (and I2CWriteData for a longer
// write) and the two lengths, calls
// I2CStart, and polls I2CPoll until it is no longer I2C_BUSY (or calls
// I2CEngine, which does both); the answer is then in I2CSlaveBuffer. A
// transaction that the bus does not finish within twice its time on the wire,
// counted on the millisecond tick, ends in I2C_TIME_OUT.
#ifndef I2C_H
#define I2C_H

#include <cstdint>

// The first bytes of the write phase, and the read address byte: a display
// frame's header, the sensor's whole transaction. A write phase longer than
// this goes on from I2CWriteData, so that a display frame is sent straight
// from the display's shadow instead of from a copy.
constexpr uint32_t I2C_BUFSIZE = 8;
// The longest read is the sensor's two bytes; a longer read keeps only these.
constexpr uint32_t I2C_READ_BUFSIZE = 4;

constexpr uint32_t I2CMASTER = 0x01;
constexpr uint32_t I2CSLAVE = 0x02;

constexpr uint32_t RD_BIT = 0x01;

constexpr uint32_t I2C_IDLE = 0;
constexpr uint32_t I2C_STARTED = 1;
constexpr uint32_t I2C_RESTARTED = 2;
constexpr uint32_t I2C_REPEATED_START = 3;
constexpr uint32_t DATA_ACK = 4;
constexpr uint32_t DATA_NACK = 5;
constexpr uint32_t I2C_BUSY = 6;
constexpr uint32_t I2C_NO_DATA = 7;
constexpr uint32_t I2C_NACK_ON_ADDRESS = 8;
constexpr uint32_t I2C_NACK_ON_DATA = 9;
constexpr uint32_t I2C_ARBITRATION_LOST = 10;
constexpr uint32_t I2C_TIME_OUT = 11;
constexpr uint32_t I2C_OK = 12;

constexpr uint32_t I2CONSET_AA = 0x04;
constexpr uint32_t I2CONSET_SI = 0x08;
constexpr uint32_t I2CONSET_STO = 0x10;
constexpr uint32_t I2CONSET_STA = 0x20;
constexpr uint32_t I2CONSET_I2EN = 0x40;

constexpr uint32_t I2CONCLR_AAC = 0x04;
constexpr uint32_t I2CONCLR_SIC = 0x08;
constexpr uint32_t I2CONCLR_STAC = 0x20;
constexpr uint32_t I2CONCLR_I2ENC = 0x40;

// Bit clock periods in system clock cycles: 36 MHz / (42 + 42) = 428,571 Hz.
constexpr uint32_t I2SCLH_SCLH = 0x2A;
constexpr uint32_t I2SCLL_SCLL = 0x2A;

extern "C" {

extern volatile uint8_t I2CMasterBuffer[I2C_BUFSIZE];
extern volatile uint8_t I2CSlaveBuffer[I2C_READ_BUFSIZE];
extern volatile uint32_t I2CWriteLength;
extern volatile uint32_t I2CReadLength;
extern volatile uint32_t I2CMasterState;
// Byte I2C_BUFSIZE + i of the write phase is I2CWriteData[i].
extern const uint8_t *volatile I2CWriteData;

uint32_t I2CInit(uint32_t I2cMode);
// Starts the transaction; returns I2C_BUSY.
uint32_t I2CStart(void);
// The transaction's state; ends it with STOP, a reset of the controller and
// I2C_TIME_OUT once its time is up.
uint32_t I2CPoll(void);
// Starts the transaction and waits for its end; returns the final state.
uint32_t I2CEngine(void);
void I2C_IRQHandler(void);

}

#endif
