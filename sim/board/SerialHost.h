// The serial host on the UART's lines: a terminal at 115,200 baud, 8N1, with
// its own clock.
//
// Receiving, it samples the board's transmit line as a UART does (SerialLine:
// 16 samples a bit, each bit read in its middle by the host's clock), so the
// tolerance to a board off its rate is a real receiver's: about 4.5 % fast or
// 5 % slow over a stream of frames. Each byte it reads goes into the text; a
// frame whose stop bit reads low is a framing error, counted, reported and
// written into the text as kFramingErrorMark instead of a character. Lines
// end with LF CR. It also measures the rate the line really runs at from the
// frames' length.
//
// Sending, it puts frames on the board's receive line back to back at its own
// rate, in the order given.
#pragma once

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/SerialLine.h"
#include "platform/State.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class SerialHost {
public:
    static constexpr double kNominalBaud = 115'200;
    static constexpr const char* kFramingErrorMark = "[framing error]";

    using Frame = SerialLine::Frame;
    using Byte = SerialLine::Received;

    SerialHost(Clock& clock, Diagnostics& diagnostics, double baud = kNominalBaud);

    // A frame starts on the board's transmit line (as the UART puts it there).
    void frame(uint8_t value, Ticks start, Ticks end);

    // Sends a byte to the board: it goes out once the frames before it have.
    void send(uint8_t value);
    size_t queued() const { return outgoing_.size(); }   // bytes sent that have not gone out yet
    // A frame the host starts on the board's receive line.
    std::function<void(uint8_t value, Ticks start, Ticks end)> onSend;
    Ticks frameTicks() const;   // one frame at the host's rate

    // Each byte as the host reads it (a bridge to a terminal, say).
    std::function<void(const Byte&)> onByte;

    const std::vector<Frame>& frames() const { return frames_; }   // on the line, as sent
    const std::vector<Byte>& bytes() const { return bytes_; }      // as the host read them
    size_t framingErrors() const { return framingErrors_; }
    // What the host read: its bytes as characters, each framing error as kFramingErrorMark.
    const std::string& text() const { return text_; }
    // The lines ended by LF CR so far, without their ending; the text before the
    // first LF CR is the first line (empty when the output starts with LF CR).
    std::vector<std::string> lines() const;

    double rate() const { return rate_; }   // measured from the last frame; 0 before one
    double expectedRate() const { return baud_; }
    double deviation() const { return rate_ ? rate_ / baud_ - 1.0 : 0.0; }   // +0.028 = 2.8 % fast

    void serialize(Archive& a)
    {
        a(rate_)(frames_)(bytes_)(text_)(framingErrors_)(outgoing_)(lineFree_)(sendEvent_);
        receiver_.serialize(a);
    }
    void clear();   // forgets what was received

private:
    void received(const Byte& byte);
    void sendNext();

    Clock& clock_;
    Diagnostics& diag_;
    double baud_;
    SerialLine receiver_;
    double rate_ = 0;
    std::vector<Frame> frames_;
    std::vector<Byte> bytes_;
    std::string text_;
    size_t framingErrors_ = 0;
    std::deque<uint8_t> outgoing_;
    Ticks lineFree_ = 0;
    Clock::Event sendEvent_;
};

}  // namespace sim
