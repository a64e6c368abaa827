/*
 * Models a serial port with receive and transmit queues, timed frames and one interrupt line. A
 * byte written to THR waits in tx_, startFrame() moves it to the shifter and announces it through
 * onTransmit, and frameDone() starts the next. Bytes from rxLine_ enter rx_ through receive(), and
 * reading RBR takes them out. Nothing stores the interrupt source: identification() derives it
 * from the queues and flags, so code that changes these must call update() afterwards to bring the
 * line up to date.
 */
#include "Uart.h"

namespace sim {

namespace {

constexpr uint32_t kIerRbr = 0x01, kIerThre = 0x02, kIerRls = 0x04;
constexpr uint32_t kLsrRdr = 0x01, kLsrOe = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40, kLsrRxfe = 0x80;
constexpr uint8_t kFrameErrors = Uart::kParityError | Uart::kFramingError | Uart::kBreak;

// IIR values: bit 0 low while an interrupt is pending, bits 3..1 the source.
constexpr uint32_t kIirNone = 0x01, kIirRls = 0x06, kIirRda = 0x04, kIirCti = 0x0C, kIirThre = 0x02;
constexpr uint32_t kIirFifosOn = 0xC0;

constexpr uint32_t kFcrEnable = 0x01, kFcrRxReset = 0x02, kFcrTxReset = 0x04;
constexpr size_t kTriggerLevels[4] = {1, 4, 8, 14};
constexpr uint32_t kLcr8N1Mask = 0x3F, kLcr8N1 = 0x03;
constexpr Ticks kTimeoutFrames = 4;

}  // namespace

Uart::Uart(Clock& clock, Diagnostics& diagnostics, std::function<uint32_t()> pclkHz)
    : Peripheral("UART"), clock_(clock), diag_(diagnostics), pclkHz_(std::move(pclkHz)),
      frameEvent_([this] { frameDone(); }), timeoutEvent_([this] {
          // The timeout counts only if bytes still wait; with an empty queue there is nothing to
          // announce.
          timedOut_ = !rx_.empty();
          update();
      }),
      rxLine_(clock, [this] { return baud(); },
              [this](const SerialLine::Received& r) { receive(r.value, r.framingError ? kFramingError : 0); })
{
    define({
        {0x00, {"RBR/THR", [this] { return dlab() ? dll_ : readReceiver(); },
                [this](uint32_t v) {
                    // Offsets 0x00 and 0x04 reach the divisor latches while dlab() is true, and
                    // the data and interrupt enable registers otherwise.
                    if (dlab())
                        dll_ = v & 0xFF;
                    else
                        writeTransmitter(v);
                }}},
        {0x04, {"IER", [this] { return dlab() ? dlm_ : ier_; },
                [this](uint32_t v) {
                    if (dlab()) {
                        dlm_ = v & 0xFF;
                        return;
                    }
                    // Enabling this interrupt while the queue is already empty raises it at once,
                    // so a driver can start sending from its handler without writing a first byte
                    // elsewhere.
                    bool thrEnabled = !(ier_ & kIerThre) && (v & kIerThre);
                    ier_ = v & (kIerRbr | kIerThre | kIerRls);
                    if (thrEnabled && tx_.empty())
                        thrInterrupt_ = true;
                    update();
                }}},
        {0x08, {"IIR/FCR", [this] { return readIdentification(); }, [this](uint32_t v) { writeFifoControl(v); }}},
        {0x0C, {"LCR", [this] { return lcr_; }, [this](uint32_t v) { writeLineControl(v); }}},
        {0x14, readOnly("LSR", [this] { return readLineStatus(); })},
        {0x28, {"FDR", [this] { return fdr_; },
                [this](uint32_t v) {
                    fdr_ = v & 0xFF;
                    if (fdr_ != 0x10)
                        diag_.reportOnce(ReportKind::Unimplemented, "uartfdr",
                                         "UART FDR: the fractional divider is not modelled; the rate "
                                         "comes from DLM/DLL alone");
                }}},
    });
}

std::string Uart::registerName(uint32_t offset) const
{
    if (dlab() && offset == 0x00)
        return "DLL";
    if (dlab() && offset == 0x04)
        return "DLM";
    return Peripheral::registerName(offset);
}

double Uart::baud() const
{
    uint32_t pclk = pclkHz_();
    // With 48 MHz and divisor 26 the rate is 48,000,000 / 416, about 115,385 baud. No clock gives
    // 0.
    return pclk ? double(pclk) / (16.0 * (divisor() ? divisor() : 1)) : 0.0;
}

Ticks Uart::frameTicks() const
{
    uint32_t pclk = pclkHz_();
    if (!pclk)
        return 0;
    // Multiplying before the division by the clock rate keeps the fraction of a tick per bit from
    // adding up over the frame.
    Ticks bitClocks = Ticks(kBitsPerFrame) * 16 * (divisor() ? divisor() : 1);
    return bitClocks * Clock::kTicksPerSecond / pclk;
}

void Uart::receive(uint8_t value, uint8_t errors)
{
    // When the queue is full the new byte is dropped and the older ones stay. The overrun flag
    // lasts until LSR is read.
    if (rx_.size() >= depth())
        overrun_ = true;
    else
        rx_.push_back({value, uint8_t(errors & kFrameErrors)});
    receiveActivity();
}

uint32_t Uart::lineStatus() const
{
    uint32_t lsr = 0;
    // The error flags are stored at their LSR bit positions, so they can be merged in directly.
    if (!rx_.empty())
        lsr |= kLsrRdr | rx_.front().errors;
    if (overrun_)
        lsr |= kLsrOe;
    if (tx_.empty())
        lsr |= kLsrThre;
    // THRE tells that the queue is empty, TEMT that the shifter is idle as well, so TEMT comes
    // later, when the last frame has ended.
    if (tx_.empty() && !shifting_)
        lsr |= kLsrTemt;
    for (const Received& r : rx_)
        if (r.errors)
            lsr |= kLsrRxfe;
    return lsr;
}

// Reading LSR clears the overrun flag and the errors of the byte at the top of
// the receive FIFO; the errors of bytes behind it show when they reach the top.
uint32_t Uart::readLineStatus()
{
    // Taken before the flags are cleared, so the reader gets the errors that this read removes.
    uint32_t lsr = lineStatus();
    overrun_ = false;
    if (!rx_.empty())
        rx_.front().errors = 0;
    update();
    return lsr;
}

uint32_t Uart::identification() const
{
    // The order of the tests is the priority: line errors, received data, timeout, THR empty. This
    // has no side effects, which lets update() call it at any time.
    uint32_t lsr = lineStatus();
    if ((ier_ & kIerRls) && (lsr & (kLsrOe | kFrameErrors)))
        return kIirRls;
    if ((ier_ & kIerRbr) && rx_.size() >= trigger_)
        return kIirRda;
    if ((ier_ & kIerRbr) && timedOut_)
        return kIirCti;
    if ((ier_ & kIerThre) && thrInterrupt_)
        return kIirThre;
    return kIirNone;
}

// Reading IIR while it shows THR empty acknowledges that interrupt.
uint32_t Uart::readIdentification()
{
    uint32_t iir = identification();
    // The other sources stay pending until their cause is gone. The FIFO bits are added only after
    // this comparison, which they would otherwise upset.
    if (iir == kIirThre) {
        thrInterrupt_ = false;
        update();
    }
    return iir | (fifoEnabled_ ? kIirFifosOn : 0);
}

uint32_t Uart::readReceiver()
{
    if (!rx_.empty()) {
        lastReceived_ = rx_.front().value;
        rx_.pop_front();
    }
    receiveActivity();
    // Reading an empty queue returns the last byte again.
    return lastReceived_;
}

void Uart::receiveActivity()
{
    // Each arrival or read restarts the timeout, so it fires after four frame times without
    // either. Without a clock the frame time is 0 and none is set.
    timedOut_ = false;
    clock_.cancel(timeoutEvent_);
    if (Ticks frame = frameTicks(); frame && !rx_.empty())
        clock_.schedule(timeoutEvent_, clock_.now() + kTimeoutFrames * frame);
    update();
}

void Uart::writeTransmitter(uint32_t v)
{
    if (tx_.size() >= depth()) {
        diag_.reportOnce(ReportKind::Board, "uarttxfull", "UART THR written while the transmit FIFO is full: byte lost");
        return;
    }
    tx_.push_back(uint8_t(v));
    // Cleared before startFrame(), which sets it again if the byte goes straight to an idle
    // shifter and leaves the queue empty.
    thrInterrupt_ = false;
    startFrame(clock_.now());
    update();
}

void Uart::writeFifoControl(uint32_t v)
{
    bool enable = v & kFcrEnable;
    // Switching the FIFOs on or off empties both queues, so fifoEnabled_ must keep its old value
    // until both comparisons are done. A byte already in the shifter is still sent.
    if (enable != fifoEnabled_ || (v & kFcrRxReset)) {
        rx_.clear();
        receiveActivity();
    }
    if (enable != fifoEnabled_ || (v & kFcrTxReset))
        tx_.clear();
    fifoEnabled_ = enable;
    // Bits 7:6 choose the level: 0x81 selects entry 2, so data is announced from 8 bytes on. No
    // choice is below 1, so an empty queue never meets it.
    trigger_ = enable ? kTriggerLevels[(v >> 6) & 3] : 1;
    update();
}

void Uart::writeLineControl(uint32_t v)
{
    lcr_ = v & 0xFF;
    if ((lcr_ & kLcr8N1Mask) != kLcr8N1 || (lcr_ & 0x40))
        diag_.reportOnce(ReportKind::Unimplemented, "uartlcr",
                         "UART LCR " + std::to_string(lcr_) + ": only 8N1 frames without break are modelled");
}

// The next byte of the FIFO enters the shifter at `at`; its frame ends 10 bit
// times on. Frames follow each other by the shifter's own timing, however late
// the simulation serves the end of the previous one.
void Uart::startFrame(Ticks at)
{
    if (shifting_ || tx_.empty())
        return;
    Ticks frame = frameTicks();
    // The byte stays queued, and nothing retries by itself: the next write to THR calls this
    // again.
    if (!frame) {
        diag_.reportOnce(ReportKind::Board, "uartnoclk",
                         "UART has no clock (UARTCLKDIV 0): bytes stay in the transmit FIFO");
        return;
    }
    if (!divisor())
        diag_.reportOnce(ReportKind::Unimplemented, "uartdiv0", "UART divisor latch 0: taken as 1");
    shiftByte_ = tx_.front();
    tx_.pop_front();
    shifting_ = true;
    shiftStart_ = at;
    shiftEnd_ = at + frame;
    // Raised when the last byte enters the shifter, which gives the firmware a whole frame time to
    // supply the next one without a gap.
    if (tx_.empty())
        thrInterrupt_ = true;
    clock_.schedule(frameEvent_, shiftEnd_);
    if (onTransmit)
        onTransmit(shiftByte_, shiftStart_, shiftEnd_);
}

void Uart::frameDone()
{
    // Must be cleared first, or startFrame() returns at once. The next frame starts at shiftEnd_,
    // not now: an end at 1100 served at 1103 still gives a start at 1100.
    shifting_ = false;
    startFrame(shiftEnd_);
    update();
}

void Uart::update()
{
    bool high = identification() != kIirNone;
    if (high == line_)
        return;
    line_ = high;
    if (onInterrupt)
        onInterrupt(high);
}

void Uart::serialize(Archive& a)
{
    // Both events are saved with the queues, so a frame or timeout under way goes on after
    // loading.
    a(frameEvent_)(timeoutEvent_)(lcr_)(dll_)(dlm_)(ier_)(fdr_)(fifoEnabled_)(trigger_)(rx_)(tx_)(lastReceived_);
    a(overrun_)(timedOut_)(thrInterrupt_)(shifting_)(shiftByte_)(shiftStart_)(shiftEnd_)(line_);
    rxLine_.serialize(a);
}

}  // namespace sim
