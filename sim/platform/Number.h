// A number typed by a person (a scenario, an option, a value to write): the
// whole text must be one finite number.
#pragma once

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace sim {

inline std::optional<double> parseNumber(const std::string& text)
{
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace sim
