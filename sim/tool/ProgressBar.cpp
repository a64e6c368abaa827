/*
 * Rewrites one terminal line in place; `drawn_` holds what stands there, so show() can skip an
 * identical line and clear() writes nothing when the line is already empty.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace sim::tool {

void ProgressBar::show(double fraction, const std::string& text, const std::string& label)
{
    if (!shown_)
        return;
    // The clamp keeps both counts within 0 to 40: 0.25 gives 10 marks and 30 dots.
    int filled = int(std::clamp(fraction, 0.0, 1.0) * kWidth);
    std::string line = (label.empty() ? "" : label + " ") + "[" + std::string(size_t(filled), '#') +
                       std::string(size_t(kWidth - filled), '.') + "] " + text;
    if (line == drawn_)
        return;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = line;
}

void ProgressBar::clear()
{
    if (!drawn_.empty())
        std::fprintf(stderr, "\r\033[K");
    drawn_.clear();
}

}  // namespace sim::tool
