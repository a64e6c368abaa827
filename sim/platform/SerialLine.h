// One direction of an 8N1 serial line and the receiver at its far end.
//
// The sender puts each frame on the line when it starts: its byte, its start
// and its end, ten equal bit times (start bit, eight data bits from the least
// significant, stop bit); between frames the line idles high. The receiver
// samples the line by its own clock, 16 samples to its bit: it looks for a
// sample that reads low, checks the start bit 8 samples on (a high there is
// noise, and it looks again), then samples each data bit and the stop bit in
// what its own clock says is their middle, 16 samples apart. A stop bit that
// reads low is a framing error; the receiver then waits for the line to go
// high before it looks for the next start bit. A sender off the receiver's
// rate therefore shows as it does on a wire: bits read from the wrong bit
// time, framing errors, a receiver that falls into step with the middle of a
// stream of frames.
//
// Not modelled: parity, other frame formats, break detection, noise filters.
#pragma once

#include "platform/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace sim {

class Archive;

class SerialLine {
public:
    struct Frame {
        uint8_t value;
        Ticks start;
        Ticks end;
    };
    struct Received {
        uint8_t value;
        Ticks start;         // the sample that found the start bit
        bool framingError;   // the stop bit read low
        template <class Archive> void serialize(Archive& a) { a(value)(start)(framingError); }
    };

    // `receiverBaud`: the receiver's bit rate now (0: it has no clock and hears nothing).
    SerialLine(Clock& clock, std::function<double()> receiverBaud, std::function<void(const Received&)> onReceive);
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // A frame starts on the line now (or at `start`, when the sender's frame
    // end was served late); frames never overlap.
    void send(uint8_t value, Ticks start, Ticks end);

    void serialize(Archive& a);

private:
    static constexpr int kSamplesPerBit = 16;

    bool level(double t) const;
    const Frame* frameAt(double t) const;
    // The first sample at or after `from`, on the grid through `from`, that
    // reads `high`, in `at`; false when there is none yet (`at`: where the
    // idle line reached `until`, if that was the reason). A frame's samples
    // are known once it has started, the idle line's only before `until`.
    bool find(double from, double period, bool high, Ticks until, double& at) const;
    void decode(Ticks until);
    void waitFor(double t);

    Clock& clock_;
    std::function<double()> baud_;
    std::function<void(const Received&)> onReceive_;
    Clock::Event event_;
    std::deque<Frame> line_;   // frames the receiver may still sample
    double next_ = 0;          // the receiver's next sample while it looks for a start bit
    bool waitHigh_ = false;    // after a framing error: wait for a high sample first
};

}  // namespace sim
