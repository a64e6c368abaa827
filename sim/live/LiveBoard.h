// rotorsim --live: the board in the terminal, redrawn as it runs, and the
// keyboard as its joystick and load.
#pragma once

#include "Terminal.h"
#include "tool/Run.h"
#include "tool/Telemetry.h"

#include <chrono>
#include <memory>
#include <optional>

namespace sim::live {

class LiveBoard : public tool::Participant {
public:
    static constexpr double kLoadStep = 0.0005;   // N m a key press
    static constexpr int kSerialLines = 6;

    // Throws tool::InputError when the terminal is smaller than the board's screen.
    explicit LiveBoard(double pace);

    void begin(Board& board, tool::RunControls& controls) override;
    void poll(Board& board) override;
    void finish(Board& board, int exitCode) override;

    void note(const std::string& text) { message_ = text; }
    bool drawing() const { return terminal_ != nullptr; }

private:
    void press(KeyPress key);
    void draw(Board& board);

    double pace_;
    std::unique_ptr<Terminal> terminal_;
    std::optional<tool::Telemetry> telemetry_;
    tool::RunControls* controls_ = nullptr;
    double load_ = 0;
    std::string message_;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace sim::live
