#include "SerialHost.h"

#include <cmath>
#include <cstdio>

namespace sim {

SerialHost::SerialHost(Diagnostics& diagnostics, double expectedBaud) : diag_(diagnostics), expected_(expectedBaud) {}

void SerialHost::frame(uint8_t value, Ticks start, Ticks end, unsigned bits)
{
    rate_ = end > start ? bits * double(Clock::kTicksPerSecond) / double(end - start) : 0;
    // How far the host's sample of the stop bit lies from that bit's middle, in bit times.
    double drift = (bits - 0.5) * std::fabs(rate_ / expected_ - 1.0);
    bool readable = rate_ > 0 && drift < 0.5;
    if (!readable) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "serial host expects %.0f baud but the line runs at %.0f baud (%+.1f %%): frames unreadable",
                      expected_, rate_, deviation() * 100);
        diag_.reportOnce(ReportKind::Board, "serialrate", text);
    }
    bytes_.push_back({value, start, end, readable});
    text_.push_back(char(value));
}

std::vector<std::string> SerialHost::lines() const
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text_.find("\n\r", from)) != std::string::npos; from = end + 2)
        lines.push_back(text_.substr(from, end - from));
    return lines;
}

void SerialHost::clear()
{
    bytes_.clear();
    text_.clear();
    rate_ = 0;
}

}  // namespace sim
