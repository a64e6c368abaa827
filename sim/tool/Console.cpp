/*
 * Holds serial text back until its newline comes, and takes the bar off before writing any.
 */
#include "Console.h"

#include <algorithm>
#include <cstdio>

namespace sim::tool {

void Console::progress(double fraction)
{
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d %%", int(std::clamp(fraction, 0.0, 1.0) * 100));
    bar_.show(fraction, percent);
}

void Console::serial(const std::string& text)
{
    pending_ += text;
    // Up to the last newline: of "a\nb\nc", "a\nb\n" goes out and "c" waits for more text or for
    // flush().
    size_t end = pending_.rfind('\n');
    if (end == std::string::npos)
        return;
    clear();
    std::fwrite(pending_.data(), 1, end + 1, stdout);
    std::fflush(stdout);
    pending_.erase(0, end + 1);
}

void Console::flush()
{
    clear();
    std::fputs(pending_.c_str(), stdout);
    pending_.clear();
}

}  // namespace sim::tool
