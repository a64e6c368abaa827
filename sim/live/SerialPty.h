// The board's serial line on a pseudo-terminal, for picocom or screen: the
// serial host is the terminal's end of the line. What it reads from the
// firmware comes out on the pty, and what is typed there it sends to the
// board's receiver (SerialHost::send), frame after frame at the host's rate,
// sampled by the UART at the rate the firmware programmed.
#pragma once

#include "tool/Run.h"

#include <string>

namespace sim::live {

class SerialPty : public tool::Participant {
public:
    // Opens the pseudo-terminal; throws std::runtime_error when it cannot.
    SerialPty();
    ~SerialPty() override;

    const std::string& path() const { return path_; }
    // The most bytes held for the board, and for the pty, at one time.
    static constexpr size_t kMostQueued = 4096;

    void begin(Board& board, tool::RunControls& controls) override;
    void poll(Board& board) override;

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::string toPty_;
    bool full_ = false;   // the board's side holds kMostQueued bytes
};

}  // namespace sim::live
