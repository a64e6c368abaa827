// UART driver: 8N1 frames at a requested rate, sending through a transmit ring
// that the interrupt handler empties, and the handler's ring of received bytes.
#ifndef UART_H
#define UART_H

#include <cstdint>

// Interrupt enable bits (IER).
constexpr uint32_t IER_RBR = 0x01;
constexpr uint32_t IER_THRE = 0x02;
constexpr uint32_t IER_RLS = 0x04;

// IIR_PEND is the raw pending flag; the others are identifications, IIR
// shifted right by one and masked with 7.
constexpr uint32_t IIR_PEND = 0x01;
constexpr uint32_t IIR_RLS = 0x03;
constexpr uint32_t IIR_RDA = 0x02;
constexpr uint32_t IIR_CTI = 0x06;
constexpr uint32_t IIR_THRE = 0x01;

// Line status bits (LSR).
constexpr uint32_t LSR_RDR = 0x01;
constexpr uint32_t LSR_OE = 0x02;
constexpr uint32_t LSR_PE = 0x04;
constexpr uint32_t LSR_FE = 0x08;
constexpr uint32_t LSR_BI = 0x10;
constexpr uint32_t LSR_THRE = 0x20;
constexpr uint32_t LSR_TEMT = 0x40;
constexpr uint32_t LSR_RXFE = 0x80;

// Receive ring: no receive interrupt source is enabled, so it stays small.
constexpr uint32_t UART_BUFSIZE = 6;
// Transmit ring: with the FIFO's 16 bytes it takes 55 bytes without waiting,
// a report line (at most 36 bytes) and room to spare.
constexpr uint32_t UART_TX_BUFSIZE = 40;
static_assert(UART_TX_BUFSIZE <= 256, "the ring's indices are bytes");

extern "C" {

extern volatile uint32_t UARTStatus;
extern volatile uint8_t UARTTxEmpty;
extern volatile uint8_t UARTBuffer[UART_BUFSIZE];
extern volatile uint32_t UARTCount;
// Transmit ring: UARTSend writes at the head, the handler takes from the tail.
extern volatile uint8_t UARTTxBuffer[UART_TX_BUFSIZE];
extern volatile uint8_t UARTTxHead;
extern volatile uint8_t UARTTxTail;

void UARTInit(uint32_t baudrate);
void UARTSend(const uint8_t *BufferPtr, uint32_t Length);
void UART_IRQHandler(void);
}

#endif
