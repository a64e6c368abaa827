// UART: the divisor latch (DLL/DLM under LCR bit 7), LCR, FCR with 16-byte
// transmit and receive FIFOs and the receive trigger level, IER, IIR with the
// interrupt identification in priority order (line status, data available,
// character time-out, THR empty), LSR, and the fractional divider FDR at its
// reset value. A transmitted frame takes 10 bit times at PCLK / (16 x divisor)
// from the moment it enters the shifter; THRE is set while the holding
// register and FIFO are empty, TEMT while the shifter is empty too.
//
// The receive line is sampled by the UART's own clock at 16 samples a bit of
// its programmed rate (SerialLine), so a sender off that rate gives wrong bytes
// and framing errors; tests may also hand in frames whole, with parity,
// framing or break errors attached. A frame arriving at a full FIFO is lost
// and sets the overrun flag. The character time-out fires four frame
// times after the last receive FIFO activity.
//
// Not modelled: frame formats other than 8N1 (reported, timed as 8N1), a
// fractional divider other than its reset value (reported), the modem
// registers, auto-baud, IrDA and the RS-485 modes.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Peripheral.h"
#include "platform/SerialLine.h"

#include <deque>
#include <functional>

namespace sim {

class Uart : public Peripheral {
public:
    static constexpr size_t kFifoDepth = 16;
    static constexpr uint32_t kBitsPerFrame = 10;
    // Line errors a received frame can carry; the values are their LSR bits.
    static constexpr uint8_t kParityError = 0x04, kFramingError = 0x08, kBreak = 0x10;

    // `pclkHz`: the UART's clock, 0 while its divider stops it.
    Uart(Clock& clock, Diagnostics& diagnostics, std::function<uint32_t()> pclkHz);

    // A frame has just arrived on the receive line, read whole.
    void receive(uint8_t value, uint8_t errors = 0);
    // A frame starts on the receive line; the receiver samples it.
    void receiveLine(uint8_t value, Ticks start, Ticks end) { rxLine_.send(value, start, end); }
    void receiveBreak() { receive(0, kBreak | kFramingError); }

    uint32_t divisor() const { return (dlm_ << 8) | dll_; }
    double baud() const;       // 0 without a clock
    Ticks frameTicks() const;  // one 8N1 frame at the programmed rate; 0 without a clock
    bool interruptLine() const { return line_; }
    size_t receiveLevel() const { return rx_.size(); }
    bool transmitterIdle() const { return tx_.empty() && !shifting_; }   // TEMT, without reading LSR

    std::string registerName(uint32_t offset) const override;
    void serialize(Archive& a) override;

    std::function<void(bool high)> onInterrupt;
    // A frame starts on the transmit line: its byte and when it starts and ends.
    std::function<void(uint8_t value, Ticks start, Ticks end)> onTransmit;

private:
    static constexpr uint32_t kDlab = 0x80;

    struct Received {
        uint8_t value;
        uint8_t errors;
    };

    bool dlab() const { return lcr_ & kDlab; }
    size_t depth() const { return fifoEnabled_ ? kFifoDepth : 1; }
    uint32_t lineStatus() const;
    uint32_t readLineStatus();
    uint32_t readIdentification();
    uint32_t identification() const;
    uint32_t readReceiver();
    void writeTransmitter(uint32_t v);
    void writeFifoControl(uint32_t v);
    void writeLineControl(uint32_t v);
    void startFrame(Ticks at);
    void frameDone();
    void receiveActivity();
    void update();

    Clock& clock_;
    Diagnostics& diag_;
    std::function<uint32_t()> pclkHz_;
    Clock::Event frameEvent_;
    Clock::Event timeoutEvent_;
    SerialLine rxLine_;

    uint32_t lcr_ = 0, dll_ = 1, dlm_ = 0, ier_ = 0, fdr_ = 0x10;
    bool fifoEnabled_ = false;
    size_t trigger_ = 1;
    std::deque<Received> rx_;
    std::deque<uint8_t> tx_;
    uint8_t lastReceived_ = 0;
    bool overrun_ = false;
    bool timedOut_ = false;
    bool thrInterrupt_ = false;
    bool shifting_ = false;
    uint8_t shiftByte_ = 0;
    Ticks shiftStart_ = 0, shiftEnd_ = 0;
    bool line_ = false;
};

}  // namespace sim
