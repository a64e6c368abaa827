// I2C master engine: the controller set-up, the blocking transaction call and
// the interrupt handler that walks each transaction through the controller's
// status codes.
#include "i2c.h"

#include "Mirel.h"

extern "C" {

volatile uint8_t I2CMasterBuffer[I2C_BUFSIZE];
volatile uint8_t I2CSlaveBuffer[I2C_BUFSIZE];
volatile uint32_t I2CWriteLength;
volatile uint32_t I2CReadLength;
volatile uint32_t I2CMasterState = I2C_IDLE;
volatile uint32_t WrIndex;
volatile uint32_t RdIndex;
volatile uint32_t timeout;

uint32_t I2CInit(uint32_t I2cMode)
{
    SYSCON->PRESETCTRL = SYSCON->PRESETCTRL | 0x02;
    SYSCON->SYSAHBCLKCTRL = SYSCON->SYSAHBCLKCTRL | 0x20;

    IOCON->PIO0_4 = IOCON->PIO0_4 & ~0x3Fu;
    IOCON->PIO0_4 = IOCON->PIO0_4 | 0x01;
    IOCON->PIO0_5 = IOCON->PIO0_5 & ~0x3Fu;
    IOCON->PIO0_5 = IOCON->PIO0_5 | 0x01;

    I2C->CONCLR = I2CONCLR_AAC | I2CONCLR_SIC | I2CONCLR_STAC | I2CONCLR_I2ENC;
    I2C->SCLL = I2SCLL_SCLL;
    I2C->SCLH = I2SCLH_SCLH;
    if (I2cMode == I2CSLAVE) {
        I2C->ADR0 = 0xA0;
    }

    NVIC_EnableIRQ(I2C_IRQn);
    I2C->CONSET = I2CONSET_I2EN;
    return 1;
}

uint32_t I2CEngine(void)
{
    RdIndex = 0;
    WrIndex = 0;
    // A fresh wait for every transaction: a time-out before must not cut this one short.
    timeout = 0;
    I2C->CONSET = I2CONSET_STA;
    I2CMasterState = I2C_BUSY;

    while (I2CMasterState == I2C_BUSY) {
        if (timeout >= MAX_TIMEOUT) {
            I2CMasterState = I2C_TIME_OUT;
            break;
        }
        timeout = timeout + 1;
    }
    I2C->CONCLR = I2CONCLR_STAC;
    return I2CMasterState;
}

static void sendNext(void)
{
    I2C->DAT = I2CMasterBuffer[WrIndex];
    WrIndex = WrIndex + 1;
}

static void stop(uint32_t state)
{
    I2CMasterState = state;
    I2C->CONSET = I2CONSET_STO;
}

// Acknowledge the coming byte unless it is the last one wanted.
static void ackUnlessLast(void)
{
    if (RdIndex + 1 < I2CReadLength) {
        I2C->CONSET = I2CONSET_AA;
    } else {
        I2C->CONCLR = I2CONCLR_AAC;
    }
}

static void receive(void)
{
    I2CSlaveBuffer[RdIndex] = static_cast<uint8_t>(I2C->DAT);
    RdIndex = RdIndex + 1;
}

void I2C_IRQHandler(void)
{
    timeout = 0;
    const uint8_t StatValue = static_cast<uint8_t>(I2C->STAT);

    switch (StatValue) {
    case 0x08:
        WrIndex = 0;
        sendNext();
        I2C->CONCLR = I2CONCLR_STAC | I2CONCLR_SIC;
        return;
    case 0x10:
        RdIndex = 0;
        sendNext();
        I2C->CONCLR = I2CONCLR_STAC | I2CONCLR_SIC;
        return;
    case 0x18:
        if (I2CWriteLength == 1) {
            stop(I2C_NO_DATA);
        } else {
            sendNext();
        }
        break;
    case 0x20:
        stop(I2C_NACK_ON_ADDRESS);
        break;
    case 0x28:
        if (WrIndex < I2CWriteLength) {
            sendNext();
        } else if (I2CReadLength != 0) {
            I2C->CONSET = I2CONSET_STA;
        } else {
            stop(I2C_OK);
        }
        break;
    case 0x30:
        stop(I2C_NACK_ON_DATA);
        break;
    case 0x40:
        ackUnlessLast();
        break;
    case 0x48:
        stop(I2C_NACK_ON_ADDRESS);
        break;
    case 0x50:
        receive();
        ackUnlessLast();
        break;
    case 0x58:
        receive();
        stop(I2C_OK);
        break;
    default:
        // Bus error, lost arbitration or a slave-mode code: a STOP request puts
        // the controller back in a state from which the next START can go out.
        stop(I2C_ARBITRATION_LOST);
        break;
    }
    I2C->CONCLR = I2CONCLR_SIC;
}

}
