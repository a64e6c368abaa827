#include "platform/SerialLine.h"

#include "platform/State.h"

#include <cmath>

namespace sim {

namespace {

constexpr int kBits = 10;          // start, 8 data, stop
constexpr int kDataBits = 8;

}  // namespace

SerialLine::SerialLine(Clock& clock, std::function<double()> receiverBaud,
                       std::function<void(const Received&)> onReceive)
    : clock_(clock), baud_(std::move(receiverBaud)), onReceive_(std::move(onReceive)),
      event_([this] { decode(event_.when()); })
{
}

void SerialLine::send(uint8_t value, Ticks start, Ticks end)
{
    line_.push_back({value, start, end});
    decode(start);
}

const SerialLine::Frame* SerialLine::frameAt(double t) const
{
    for (const Frame& f : line_)
        if (t >= double(f.start) && t < double(f.end))
            return &f;
    return nullptr;
}

bool SerialLine::level(double t) const
{
    const Frame* f = frameAt(t);
    if (!f)
        return true;
    int bit = int((t - double(f->start)) * kBits / double(f->end - f->start));
    if (bit == 0)
        return false;
    return bit > kDataBits || (f->value >> (bit - 1) & 1);
}

bool SerialLine::find(double from, double period, bool high, Ticks until, double& at) const
{
    for (double t = from;; t += period) {
        const Frame* f = frameAt(t);
        if (!f) {
            if (t >= double(until)) {
                at = t;
                return false;   // past what the line has told so far
            }
            if (high) {
                at = t;
                return true;   // idle
            }
            // Idle: skip to the first sample in the next frame.
            const Frame* next = nullptr;
            for (const Frame& g : line_)
                if (double(g.start) > t) {
                    next = &g;
                    break;
                }
            if (!next)
                return false;
            t += std::ceil((double(next->start) - t) / period) * period - period;
            continue;
        }
        if (level(t) != high)
            continue;
        at = t;
        return true;
    }
}

// Reads what the line has shown before `until`: every frame whose samples all
// lie before it, so that a byte is read no sooner than its stop bit is.
void SerialLine::decode(Ticks until)
{
    double baud = baud_();
    if (!(baud > 0)) {
        line_.clear();   // a receiver without a clock hears nothing
        return;
    }
    const double sample = double(Clock::kTicksPerSecond) / (baud * kSamplesPerBit);
    for (;;) {
        double start = 0;
        if (waitHigh_) {
            double high = 0;
            if (!find(next_, sample, true, until, high))
                return waitFor(high);
            waitHigh_ = false;
            next_ = high;
        }
        if (!find(next_, sample, false, until, start))
            return;
        // The middle of bit n of the frame (0: the start bit) by the receiver's clock.
        auto middle = [&](int n) { return start + (kSamplesPerBit / 2 + kSamplesPerBit * n) * sample; };
        double stop = middle(kBits - 1);
        if (stop >= double(until))
            return waitFor(stop);
        if (level(middle(0))) {
            next_ = start + sample;   // a glitch, not a start bit
            continue;
        }
        uint8_t value = 0;
        for (int bit = 0; bit < kDataBits; ++bit)
            value |= uint8_t(level(middle(bit + 1))) << bit;
        bool framingError = !level(stop);
        next_ = stop + sample;
        waitHigh_ = framingError;
        while (!line_.empty() && double(line_.front().end) <= next_)
            line_.pop_front();
        if (onReceive_)
            onReceive_({value, Ticks(start), framingError});
    }
}

// The next decision needs the line at `t`: look again once the clock is past it.
void SerialLine::waitFor(double t)
{
    Ticks when = Ticks(std::floor(t)) + 1;
    if (!event_.armed() || event_.when() != when)
        clock_.schedule(event_, when);
}

void SerialLine::serialize(Archive& a) { a(event_)(line_)(next_)(waitHigh_); }

}  // namespace sim
