// The board's digital lines as a VCD file within a time window: the six gate
// inputs of the bridge, the three Hall lines, the five keys, the I2C clock and
// data lines and the UART's transmit line.
//
// Nothing samples the lines: the gate edges are worked out from each timer's
// latched outputs over every span in which its settings held (the PWM outputs
// are not events in the model), or are the pin's level while it does not carry
// the timer's output, the Hall and key lines are taken as they change, and the
// UART frames are drawn from the serial host's byte times, and the I2C lines
// from the bus's log as each START, byte and STOP ends (the bus model works by
// byte: the bits are drawn evenly over the byte's time, data changing while
// the clock is low). Changes are kept for a short while so that those that
// arrive late (a frame is recorded whole) are still written in time order.
#pragma once

#include "Board.h"
#include "ChainedHook.h"
#include "Vcd.h"

#include <deque>
#include <memory>
#include <functional>
#include <ostream>

namespace sim::tool {

class Waveforms {
public:
    // Records within [from, to); installs its observers on the board, which
    // are as they were again once it ends.
    Waveforms(Board& board, std::ostream& out, Ticks from, Ticks to);
    Waveforms(const Waveforms&) = delete;
    Waveforms& operator=(const Waveforms&) = delete;

    // Brings the record up to now; call it often (every few ms) and at the window's start.
    void sync();
    void finish();

    static constexpr int kHallPort = 2;   // Hall A to C on pins 0 to 2 of this port
    static constexpr int kGates = 6;
    struct Gate {
        const char* name;
        Board::TimerId timer;
        int channel;
    };
    static const Gate kGateLines[kGates];

private:
    struct Change {
        Ticks time;
        int signal;
        uint32_t value;
    };

    void open();
    void gateEdges(Ticks to);
    void serialFrames();
    void i2cPhase(const std::string& token);
    void push(Ticks time, int signal, uint32_t value);
    void flush(Ticks upTo);
    bool inWindow(Ticks t) const { return t >= from_ && t < to_; }

    Board& board_;
    std::ostream& out_;
    Ticks from_, to_;
    std::unique_ptr<Vcd> vcd_;
    int gate_[kGates] = {}, hall_[3] = {}, key_[Joystick::kKeys] = {}, txd_ = 0, scl_ = 0, sda_ = 0;
    Ticks gatesTo_ = 0;
    size_t serialSeen_ = 0;
    std::deque<Change> pending_;
    bool finished_ = false;
    ChainedHook<> gatesHook_;   // last: off the board before what they call goes
    ChainedHook<const std::string&> i2cHook_;
    ChainedHook<int, bool> hallHook_;
    ChainedHook<Joystick::Key, bool> keysHook_;
};

}  // namespace sim::tool
