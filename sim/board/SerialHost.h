// The serial host on the UART's transmit line: a terminal or logger that
// expects 8N1 at a nominal rate. It records every frame with its time, measures
// the rate the line really runs at from the frames' length and how far that is
// from what it expects, and turns the LF CR terminated lines into text.
//
// A receiver samples each bit at its middle by its own clock, so it reads a
// frame while the drift up to the stop bit stays under half a bit: about 5 %.
// Beyond that its bytes are marked unreadable and the mismatch is reported.
// It never sends.
#pragma once

#include "core/Clock.h"
#include "core/Diagnostics.h"
#include "core/State.h"

#include <string>
#include <vector>

namespace sim {

class SerialHost {
public:
    static constexpr double kNominalBaud = 115'200;

    struct Byte {
        uint8_t value;
        Ticks start;   // the start bit's leading edge
        Ticks end;     // the stop bit's end
        bool readable;
    };

    explicit SerialHost(Diagnostics& diagnostics, double expectedBaud = kNominalBaud);

    // A frame of `bits` bit times on the line.
    void frame(uint8_t value, Ticks start, Ticks end, unsigned bits = 10);

    const std::vector<Byte>& bytes() const { return bytes_; }
    const std::string& text() const { return text_; }
    // The lines ended by LF CR so far, without their ending; the text before the
    // first LF CR is the first line (empty when the output starts with LF CR).
    std::vector<std::string> lines() const;

    void serialize(Archive& a) { a(rate_)(bytes_)(text_); }
    double rate() const { return rate_; }   // measured from the last frame; 0 before one
    double expectedRate() const { return expected_; }
    double deviation() const { return rate_ ? rate_ / expected_ - 1.0 : 0.0; }   // +0.028 = 2.8 % fast

    void clear();

private:
    Diagnostics& diag_;
    double expected_;
    double rate_ = 0;
    std::vector<Byte> bytes_;
    std::string text_;
};

}  // namespace sim
