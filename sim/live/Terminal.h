// The user's terminal for the live board: raw keys without echo, the
// alternate screen, no cursor; put back as it was on every way out (the
// destructor, exit, and the signals that end a process).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim::live {

enum class KeyPress { Up, Down, Right, Left, Centre, LoadUp, LoadDown, Snapshot, Quit };

// The key presses in the bytes read so far; an escape sequence cut short
// stays in `pending` for the next read.
std::vector<KeyPress> decodeKeys(std::string& pending);

class Terminal {
public:
    Terminal();   // throws std::runtime_error when standard input is no terminal
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits up to `milliseconds` for keys (0: only what is there).
    std::vector<KeyPress> keys(int milliseconds);
    void draw(const std::string& screen);   // whole lines, from the top left

    static void restore();   // safe in a signal handler
    // Columns and lines of the terminal on standard output; nullopt when it is none.
    static std::optional<std::pair<int, int>> size();

private:
    std::string pending_;
    std::string shown_;
};

}  // namespace sim::live
