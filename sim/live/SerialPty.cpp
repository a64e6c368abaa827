#include "SerialPty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim::live {

SerialPty::SerialPty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) || unlockpt(master_) || !ptsname(master_))
        throw std::runtime_error(std::string("--serial pty: cannot open a pseudo-terminal (") + std::strerror(errno) + ")");
    path_ = ptsname(master_);
    // Held open so that the line stays up while no program has it; raw, as a serial port.
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ >= 0 && tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
}

SerialPty::~SerialPty()
{
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

void SerialPty::begin(Board& board, tool::RunControls&)
{
    std::fprintf(stderr, "rotorsim: serial line on %s\n", path_.c_str());
    SerialHost& host = board.serial();
    host.onByte = [this, before = host.onByte](const SerialHost::Byte& byte) {
        if (before)
            before(byte);
        // A frame with a framing error reads as NUL, as a tty gives it by default.
        // Nobody reading, the oldest bytes are lost, as a terminal's would be.
        if (toPty_.size() == kMostQueued)
            toPty_.erase(0, 1);
        toPty_ += byte.framingError ? '\0' : char(byte.value);
    };
}

void SerialPty::poll(Board& board)
{
    while (!toPty_.empty()) {
        ssize_t n = write(master_, toPty_.data(), toPty_.size());
        if (n <= 0)
            break;   // nobody reads: the line keeps what the pty's buffer holds, as a terminal would lose the rest
        toPty_.erase(0, size_t(n));
    }
    // What is typed waits in the pty (whose writer then blocks) once the
    // line holds kMostQueued bytes, as a serial port holds back its sender.
    char buffer[256];
    for (ssize_t n; board.serial().queued() < kMostQueued &&
                    (n = read(master_, buffer, std::min(sizeof buffer, kMostQueued - board.serial().queued()))) > 0;)
        for (ssize_t i = 0; i < n; ++i)
            board.serial().send(uint8_t(buffer[i]));
    if (board.serial().queued() >= kMostQueued && !full_)
        std::fprintf(stderr, "rotorsim: serial line: %zu bytes from %s wait for the board; the rest waits in the pty\n",
                     kMostQueued, path_.c_str());
    full_ = board.serial().queued() >= kMostQueued;
}

}  // namespace sim::live
