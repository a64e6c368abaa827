// UART driver: set-up for 8N1 at a requested rate, polled sending, and the
// handler that keeps a write-only ring of received bytes and the last line
// error. No interrupt source is enabled here, so the handler only runs when
// something else enables one.
#include "uart.h"

#include "Mirel.h"
#include "system_Mirel.h"

namespace {

constexpr uint32_t LCR_8N1 = 0x03;
constexpr uint32_t LCR_DLAB = 0x80;
constexpr uint32_t FCR_ENABLE_AND_RESET = 0x07;
constexpr uint32_t LSR_LINE_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_RXFE | LSR_BI;
constexpr uint32_t UARTSTATUS_TIMEOUT = 0x100;
constexpr uint32_t SYSAHBCLKCTRL_UART = 1UL << 12;
constexpr uint32_t IOCON_FUNC_MASK = 0x07;
constexpr uint32_t IOCON_FUNC_UART = 0x01;

void storeReceivedByte()
{
    UARTBuffer[UARTCount] = static_cast<uint8_t>(UART->RBR);
    UARTCount = UARTCount + 1;
    if (UARTCount == UART_BUFSIZE) {
        UARTCount = 0;
    }
}

}  // namespace

extern "C" {

volatile uint32_t UARTStatus;
volatile uint8_t UARTTxEmpty = 1;
volatile uint8_t UARTBuffer[UART_BUFSIZE];
volatile uint32_t UARTCount;

void UARTInit(uint32_t baudrate)
{
    UARTTxEmpty = 1;
    UARTCount = 0;

    NVIC_DisableIRQ(UART_IRQn);

    IOCON->PIO1_6 = IOCON->PIO1_6 & ~IOCON_FUNC_MASK;
    IOCON->PIO1_6 = IOCON->PIO1_6 | IOCON_FUNC_UART;
    IOCON->PIO1_7 = IOCON->PIO1_7 & ~IOCON_FUNC_MASK;
    IOCON->PIO1_7 = IOCON->PIO1_7 | IOCON_FUNC_UART;

    SYSCON->SYSAHBCLKCTRL = SYSCON->SYSAHBCLKCTRL | SYSAHBCLKCTRL_UART;
    SYSCON->UARTCLKDIV = 1;

    UART->LCR = LCR_DLAB | LCR_8N1;
    const uint32_t regVal = SYSCON->UARTCLKDIV;
    // The divisor truncates: 115200 at 36 MHz gives 19, not the nearer 20.
    const uint32_t Fdiv = ((SystemCoreClock * SYSCON->SYSAHBCLKDIV) / regVal) / 16 / baudrate;
    UART->DLM = Fdiv / 256;
    UART->DLL = Fdiv % 256;
    UART->LCR = LCR_8N1;
    UART->FCR = FCR_ENABLE_AND_RESET;

    (void)UART->LSR;
    while ((UART->LSR & (LSR_THRE | LSR_TEMT)) != (LSR_THRE | LSR_TEMT)) {
    }
    while (UART->LSR & LSR_RDR) {
        (void)UART->RBR;
    }

    NVIC_EnableIRQ(UART_IRQn);
}

// Waits for an empty holding register before each byte; with the FIFO on that
// means an empty FIFO, so the caller is held about one frame per byte.
void UARTSend(const uint8_t *BufferPtr, uint32_t Length)
{
    while (Length != 0) {
        while (!(UART->LSR & LSR_THRE)) {
        }
        UART->THR = *BufferPtr;
        BufferPtr++;
        Length--;
    }
}

void UART_IRQHandler(void)
{
    const uint32_t IIRValue = ((UART->IIR & 0xFF) >> 1) & 0x07;

    if (IIRValue == IIR_RLS) {
        const uint32_t LSRValue = UART->LSR & 0xFF;
        if (LSRValue & LSR_LINE_ERRORS) {
            // The byte that came with the error is dropped.
            UARTStatus = LSRValue;
            (void)UART->RBR;
            return;
        }
        if (LSRValue & LSR_RDR) {
            storeReceivedByte();
        }
    } else if (IIRValue == IIR_RDA) {
        storeReceivedByte();
    } else if (IIRValue == IIR_CTI) {
        UARTStatus = UARTStatus | UARTSTATUS_TIMEOUT;
    } else if (IIRValue == IIR_THRE) {
        UARTTxEmpty = (UART->LSR & LSR_THRE) ? 1 : 0;
    }
}
}
