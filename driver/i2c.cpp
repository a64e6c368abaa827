// I2C master engine: the controller set-up, the start of a transaction, the
// interrupt handler that walks it through the controller's status codes, and
// the check that ends a transaction the bus does not finish in its time.
#include "i2c.h"

#include "Mirel.h"
#include "application.h"
#include "system_Mirel.h"

namespace {

// SCLH + SCLL core clocks per bit; a byte with its acknowledge is 9 bits.
constexpr uint32_t kCyclesPerBit = I2SCLH_SCLH + I2SCLL_SCLL;
constexpr uint32_t kBitsPerByte = 9;
// START, repeated START and STOP, a bit each.
constexpr uint32_t kConditionBits = 3;
// Twice the frame's time on the wire covers the interrupts between its bytes;
// two ticks more cover the phase of the tick and the shortest frames.
constexpr uint32_t kWaitFactor = 2;
constexpr uint32_t kWaitSlackTicks = 2;

uint32_t endsAt;   // SysTick_cntr from which the transaction is past its allowance

uint32_t bytesOnTheWire(void)
{
    return I2CReadLength != 0 ? I2CWriteLength + 1 + I2CReadLength : I2CWriteLength;
}

// Sends STOP, then takes the controller through disable and enable, which
// leaves it idle whatever state it was in. Runs with no I2C interrupt able to
// come in between: from the handler, or masked.
void resetController(uint32_t state)
{
    I2C->CONSET = I2CONSET_STO;
    I2C->CONCLR = I2CONCLR_AAC | I2CONCLR_SIC | I2CONCLR_STAC | I2CONCLR_I2ENC;
    I2C->CONSET = I2CONSET_I2EN;
    I2CMasterState = state;
}

uint32_t allowance(void)
{
    const uint32_t cycles = (bytesOnTheWire() * kBitsPerByte + kConditionBits) * kCyclesPerBit;
    const uint32_t cyclesPerTick = SysTick_VALUE;
    return kWaitFactor * ((cycles + cyclesPerTick - 1) / cyclesPerTick) + kWaitSlackTicks;
}

}  // namespace

extern "C" {

volatile uint8_t I2CMasterBuffer[I2C_BUFSIZE];
volatile uint8_t I2CSlaveBuffer[I2C_READ_BUFSIZE];
volatile uint32_t I2CWriteLength;
volatile uint32_t I2CReadLength;
volatile uint32_t I2CMasterState = I2C_IDLE;
const uint8_t *volatile I2CWriteData;
volatile uint32_t WrIndex;
volatile uint32_t RdIndex;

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

uint32_t I2CStart(void)
{
    RdIndex = 0;
    WrIndex = 0;
    endsAt = SysTick_cntr + allowance() + 1;
    I2CMasterState = I2C_BUSY;
    I2C->CONSET = I2CONSET_STA;
    return I2C_BUSY;
}

uint32_t I2CPoll(void)
{
    if (I2CMasterState == I2C_BUSY && static_cast<int32_t>(SysTick_cntr - endsAt) >= 0) {
        // The last interrupt may end the transaction even now.
        __disable_irq();
        if (I2CMasterState == I2C_BUSY) {
            resetController(I2C_TIME_OUT);
        }
        __enable_irq();
    }
    return I2CMasterState;
}

uint32_t I2CEngine(void)
{
    I2CStart();
    while (I2CPoll() == I2C_BUSY) {
    }
    return I2CMasterState;
}

static void sendNext(void)
{
    const uint32_t i = WrIndex;
    I2C->DAT = i < I2C_BUFSIZE ? I2CMasterBuffer[i] : I2CWriteData[i - I2C_BUFSIZE];
    WrIndex = i + 1;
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
    const uint8_t data = static_cast<uint8_t>(I2C->DAT);
    if (RdIndex < I2C_READ_BUFSIZE) {
        I2CSlaveBuffer[RdIndex] = data;
    }
    RdIndex = RdIndex + 1;
}

void I2C_IRQHandler(void)
{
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
        // Bus error, lost arbitration or a slave-mode code.
        resetController(I2C_ARBITRATION_LOST);
        return;
    }
    I2C->CONCLR = I2CONCLR_SIC;
}

}
