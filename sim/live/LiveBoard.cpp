/*
 * Connects a running board to the terminal: poll() turns key presses into run actions and redraws
 * at intervals. begin() must come first, as it sets the controls, telemetry and terminal that the
 * other methods use, and finish() gives the terminal back, after which poll() must not be called.
 * The last message stays in the frame until another replaces it.
 */
#include "LiveBoard.h"

#include "Screen.h"

#include <cstdio>

namespace sim::live {

namespace {

// At most about 20 frames a second, however often poll() is called.
constexpr auto kFrame = std::chrono::milliseconds(50);

}  // namespace

LiveBoard::LiveBoard(double pace) : pace_(pace)
{
    // Checked before the terminal is switched over, so the error prints on the normal screen. An
    // unknown size is let through.
    if (auto have = Terminal::size())
        if (std::string why = sizeProblem(screenSize(kSerialLines), {have->first, have->second}); !why.empty())
            throw tool::InputError(why);
}

void LiveBoard::begin(Board& board, tool::RunControls& controls)
{
    controls_ = &controls;
    telemetry_.emplace(board);
    terminal_ = std::make_unique<Terminal>();
    draw(board);
}

void LiveBoard::poll(Board& board)
{
    for (KeyPress k : terminal_->keys(0))
        press(k);
    if (std::chrono::steady_clock::now() - drawn_ >= kFrame)
        draw(board);
}

void LiveBoard::press(KeyPress key)
{
    static constexpr tool::Key kJoystick[] = {tool::Key::Up, tool::Key::Down, tool::Key::Right, tool::Key::Left,
                                              tool::Key::Centre};
    tool::Action a{};
    switch (key) {
    case KeyPress::Up:
    case KeyPress::Down:
    case KeyPress::Right:
    case KeyPress::Left:
    case KeyPress::Centre:
        a.kind = tool::Action::Tap;
        // The key's value is the index, so the five joystick keys must be numbered from 0 in the
        // order of this table.
        a.key = kJoystick[int(key)];
        message_ = std::string("tap ") + toString(a.key);
        break;
    case KeyPress::LoadUp:
    case KeyPress::LoadDown:
        // The load stops at 0 and cannot turn negative. From 0, one press up gives 0.0005 N m,
        // shown as 0.5 mNm.
        load_ = std::max(0.0, load_ + (key == KeyPress::LoadUp ? kLoadStep : -kLoadStep));
        a.kind = tool::Action::Load;
        a.value = load_;
        char text[48];
        std::snprintf(text, sizeof text, "load %.1f mNm", load_ * 1000);
        message_ = text;
        break;
    case KeyPress::Snapshot: message_ = tool::snapshotAnswer(controls_->snapshot("live")); return;
    case KeyPress::Quit: controls_->end(); return;
    }
    controls_->act(a);
}

void LiveBoard::draw(Board& board)
{
    drawn_ = std::chrono::steady_clock::now();
    Status s{telemetry_->sample(board, board.motor().loadTorque()), board.lm75().temperature(), controls_->faultsOn(), pace_};
    std::vector<std::string> lines = board.serial().lines();
    // Keeps the newest lines: of 9, the first 3 go.
    if (lines.size() > size_t(kSerialLines))
        lines.erase(lines.begin(), lines.end() - kSerialLines);
    terminal_->draw(screen(board.oled(), s, lines, message_));
}

void LiveBoard::finish(Board&, int)
{
    terminal_.reset();
}

}  // namespace sim::live
