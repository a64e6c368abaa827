/*
 * Carries bytes both ways on the simulation's clock. A frame from the board goes through the
 * sampling receiver, which calls received() to fill the text or count a framing error. Bytes for
 * the board wait in a queue that one clock event empties, frame by frame.
 */
#include "SerialHost.h"

#include <cmath>
#include <cstdio>

namespace sim {

SerialHost::SerialHost(Clock& clock, Diagnostics& diagnostics, double baud)
    : clock_(clock), diag_(diagnostics), baud_(baud), receiver_(clock, [this] { return baud_; },
                                                                [this](const Byte& b) { received(b); }),
      sendEvent_([this] { sendNext(); })
{
}

void SerialHost::frame(uint8_t value, Ticks start, Ticks end)
{
    // Ten bits make a frame, so one of 1 ms measures 10,000 baud; a frame without length measures
    // 0.
    rate_ = end > start ? 10 * double(Clock::kTicksPerSecond) / double(end - start) : 0;
    frames_.push_back({value, start, end});
    receiver_.send(value, start, end);
}

void SerialHost::received(const Byte& byte)
{
    bytes_.push_back(byte);
    if (onByte)
        onByte(byte);
    if (!byte.framingError) {
        text_.push_back(char(byte.value));
        return;
    }
    ++framingErrors_;
    text_ += kFramingErrorMark;
    char text[160];
    std::snprintf(text, sizeof text,
                  "serial host: framing error at %s; it reads %.0f baud and the line runs at %.0f baud (%+.1f %%)",
                  Clock::format(byte.start).c_str(), baud_, rate_, deviation() * 100);
    diag_.reportOnce(ReportKind::Board, "serialframing", text);
}

Ticks SerialHost::frameTicks() const { return Ticks(std::llround(10 * double(Clock::kTicksPerSecond) / baud_)); }

void SerialHost::send(uint8_t value)
{
    outgoing_.push_back(value);
    // An armed event already stands for the queue's front, and sendNext() arms it again for the
    // rest.
    if (!sendEvent_.armed())
        clock_.schedule(sendEvent_, std::max(clock_.now(), lineFree_));
}

void SerialHost::sendNext()
{
    uint8_t value = outgoing_.front();
    outgoing_.pop_front();
    // Read before schedule() below moves the event to the next frame.
    Ticks start = sendEvent_.when();
    lineFree_ = start + frameTicks();
    if (!outgoing_.empty())
        clock_.schedule(sendEvent_, lineFree_);
    if (onSend)
        onSend(value, start, lineFree_);
}

std::vector<std::string> SerialHost::lines() const
{
    std::vector<std::string> lines;
    size_t from = 0;
    // "a\n\rb" gives just "a", as b has no ending yet.
    for (size_t end; (end = text_.find("\n\r", from)) != std::string::npos; from = end + 2)
        lines.push_back(text_.substr(from, end - from));
    return lines;
}

// Bytes still queued for the board stay, as does the time the line gets free.
void SerialHost::clear()
{
    frames_.clear();
    bytes_.clear();
    text_.clear();
    framingErrors_ = 0;
    rate_ = 0;
}

}  // namespace sim
