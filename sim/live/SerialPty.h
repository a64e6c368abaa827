// The board's serial line on a pseudo-terminal, for picocom or screen: what
// the firmware sends comes out there as the serial host receives it, and what
// is typed there reaches the UART's receiver one frame at a time at the rate
// the firmware programmed.
#pragma once

#include "tool/Run.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace sim::live {

class SerialPty : public tool::Participant {
public:
    // Opens the pseudo-terminal; throws std::runtime_error when it cannot.
    SerialPty();
    ~SerialPty() override;

    const std::string& path() const { return path_; }

    void begin(Board& board, tool::RunControls& controls) override;
    void poll(Board& board) override;

private:
    void deliver(Board& board);

    int master_ = -1, slave_ = -1;
    std::string path_;
    size_t sent_ = 0;   // the serial host's bytes passed on
    std::string toPty_;
    std::deque<uint8_t> toBoard_;
    std::unique_ptr<Clock::Event> next_;
};

}  // namespace sim::live
