// UART driver: set-up for 8N1 at a requested rate, sending through a transmit
// ring that the handler empties into the FIFO whenever the FIFO runs empty,
// and the handler's write-only ring of received bytes and last line error
// (no receive interrupt source is enabled).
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

constexpr uint32_t UART_TX_FIFO_DEPTH = 16;
// The handler moves bytes into the FIFO between the port-2 interrupts, never
// in their way.
constexpr uint32_t UART_IRQ_PRIORITY = 1;

uint8_t nextTxSlot(uint32_t i)
{
    return static_cast<uint8_t>(i + 1 == UART_TX_BUFSIZE ? 0 : i + 1);
}

// Enabling the THR-empty interrupt while the FIFO is empty raises it at once;
// otherwise it comes when the FIFO runs empty.
void kickTransmitter()
{
    UART->IER = 0;
    UART->IER = IER_THRE;
}

// With THRE set the FIFO is empty: it takes up to its depth.
void fillTransmitter()
{
    for (uint32_t n = 0; n < UART_TX_FIFO_DEPTH && UARTTxTail != UARTTxHead; n++) {
        UART->THR = UARTTxBuffer[UARTTxTail];
        UARTTxTail = nextTxSlot(UARTTxTail);
    }
}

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
volatile uint8_t UARTTxBuffer[UART_TX_BUFSIZE];
volatile uint8_t UARTTxHead;
volatile uint8_t UARTTxTail;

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

    NVIC_SetPriority(UART_IRQn, UART_IRQ_PRIORITY);
    NVIC_EnableIRQ(UART_IRQn);
}

// Queues the bytes for the handler; waits only while the ring is full.
void UARTSend(const uint8_t *BufferPtr, uint32_t Length)
{
    if (Length == 0) {
        return;
    }
    while (Length != 0) {
        const uint8_t next = nextTxSlot(UARTTxHead);
        if (next == UARTTxTail) {
            kickTransmitter();
            while (next == UARTTxTail) {
            }
        }
        UARTTxBuffer[UARTTxHead] = *BufferPtr;
        UARTTxHead = next;
        BufferPtr++;
        Length--;
    }
    kickTransmitter();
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
        fillTransmitter();
    }
}
}
