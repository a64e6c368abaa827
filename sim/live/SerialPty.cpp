#include "SerialPty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    sent_ = board.serial().bytes().size();
    next_ = std::make_unique<Clock::Event>([this, &board] { deliver(board); });
}

void SerialPty::poll(Board& board)
{
    const auto& bytes = board.serial().bytes();
    sent_ = std::min(sent_, bytes.size());   // fewer after a reset
    for (; sent_ < bytes.size(); ++sent_)
        toPty_ += char(bytes[sent_].value);
    while (!toPty_.empty()) {
        ssize_t n = write(master_, toPty_.data(), toPty_.size());
        if (n <= 0)
            break;   // nobody reads: the line keeps what the pty's buffer holds, as a terminal would lose the rest
        toPty_.erase(0, size_t(n));
    }
    char buffer[256];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
        toBoard_.insert(toBoard_.end(), buffer, buffer + n);
    Ticks frame = board.uart().frameTicks();   // 0 while the UART has no clock: the bytes wait
    if (!toBoard_.empty() && !next_->armed() && frame)
        board.clock().schedule(*next_, board.now() + frame);
}

// A frame has come in; the next one ends a frame time later.
void SerialPty::deliver(Board& board)
{
    board.uart().receive(toBoard_.front());
    toBoard_.pop_front();
    if (Ticks frame = board.uart().frameTicks(); frame && !toBoard_.empty())
        board.clock().schedule(*next_, board.now() + frame);
}

}  // namespace sim::live
