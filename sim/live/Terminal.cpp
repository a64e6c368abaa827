/*
 * Puts the terminal into raw mode on an alternate screen, decodes its keys and paints frames. The
 * saved settings and the active flag are file-wide because restore() also runs from a signal
 * handler and at exit, where there is no object to ask. Input bytes collect in pending_ until
 * decodeKeys() can tell what key they form.
 */
#include "Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sim::live {

namespace {

constexpr char kEsc = 0x1B, kCtrlC = 0x03, kCtrlD = 0x04;
constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";   // alternate screen, no cursor
constexpr const char* kLeave = "\x1b[?25h\x1b[?1049l";
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

termios saved;
volatile sig_atomic_t active = 0;

// write() may take only part of the text, hence the loop; it gives up on an error. It is used
// instead of stdio because restore() calls this from a signal handler, where only
// async-signal-safe functions are allowed.
void writeAll(const char* text, size_t size)
{
    while (size) {
        ssize_t n = write(STDOUT_FILENO, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= size_t(n);
    }
}

void onSignal(int sig)
{
    Terminal::restore();
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so its parent sees the true cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

std::vector<KeyPress> decodeKeys(std::string& pending)
{
    std::vector<KeyPress> out;
    size_t i = 0;
    while (i < pending.size()) {
        char c = pending[i];
        if (c == kEsc) {
            // Also guards the two reads below. A lone Esc or "Esc [" stays pending until more
            // bytes come: "Esc [" now and "A" on the next call give one Up.
            if (i + 2 >= pending.size() && (i + 1 == pending.size() || pending[i + 1] == '[' || pending[i + 1] == 'O'))
                break;   // wait for the rest of the sequence
            char kind = pending[i + 1];
            if (kind == '[' || kind == 'O') {
                switch (pending[i + 2]) {
                case 'A': out.push_back(KeyPress::Up); break;
                case 'B': out.push_back(KeyPress::Down); break;
                case 'C': out.push_back(KeyPress::Right); break;
                case 'D': out.push_back(KeyPress::Left); break;
                default: break;   // another key's sequence: its tail is dropped below as plain bytes
                }
                i += 3;
                continue;
            }
            // Esc before another byte is dropped alone, and that byte is decoded as a key of its
            // own.
            ++i;
            continue;
        }
        switch (c) {
        case '\r':
        case '\n':
        case ' ': out.push_back(KeyPress::Centre); break;
        case 'l': out.push_back(KeyPress::LoadUp); break;
        case 'L': out.push_back(KeyPress::LoadDown); break;
        case 's': out.push_back(KeyPress::Snapshot); break;
        case 'q':
        case kCtrlC:
        case kCtrlD: out.push_back(KeyPress::Quit); break;
        default: break;
        }
        ++i;
    }
    pending.erase(0, i);
    return out;
}

Terminal::Terminal()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved))
        throw std::runtime_error("--live needs a terminal on standard input");
    termios raw = saved;
    // Without ISIG, Ctrl-C arrives as a byte that decodeKeys() turns into Quit. Without ICANON,
    // keys come through without waiting for Enter.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    // Both at 0 make read() return at once, even with nothing typed.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    active = 1;
    // A signal the run already stops at (SIGINT, SIGTERM) ends it as a run, which puts the terminal back.
    for (int sig : kSignals)
        if (struct sigaction now {}; sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            std::signal(sig, onSignal);
    // Covers std::exit(), which does not run the destructors of local objects.
    std::atexit(restore);
    writeAll(kEnter, std::strlen(kEnter));
}

Terminal::~Terminal() { restore(); }

std::optional<std::pair<int, int>> Terminal::size()
{
    winsize w{};
    // Some terminals report 0 columns when they do not know their size, which counts as unknown
    // here.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) || !w.ws_col)
        return std::nullopt;
    return std::pair<int, int>{w.ws_col, w.ws_row};
}

void Terminal::restore()
{
    if (!active)
        return;
    // Cleared so that later calls, from the destructor, exit or a signal, do nothing.
    active = 0;
    writeAll(kLeave, std::strlen(kLeave));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

std::vector<KeyPress> Terminal::keys(int milliseconds)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN)) {
        char buffer[256];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0)
            pending_.append(buffer, size_t(n));
    }
    return decodeKeys(pending_);
}

void Terminal::draw(const std::string& screen)
{
    if (screen == shown_)
        return;
    shown_ = screen;
    // Starts at the top left and overwrites in place, as clearing the screen first would flicker.
    // Each line clears its own remainder, and the final sequence clears rows left by a taller
    // frame.
    std::string out = "\x1b[H";
    for (size_t start = 0; start < screen.size();) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos)
            end = screen.size();
        out.append(screen, start, end - start);
        // The carriage return is explicit, so the next line starts in column 1 whatever the output
        // settings are.
        out += "\x1b[K\r\n";
        start = end + 1;
    }
    out += "\x1b[J";
    writeAll(out.data(), out.size());
}

}  // namespace sim::live
