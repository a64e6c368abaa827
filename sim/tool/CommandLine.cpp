/*
 * Turns the words of options into checked values, and throws an InputError naming the option when
 * one does not fit.
 */
#include "CommandLine.h"

#include "Summary.h"
#include "platform/Number.h"

#include <cmath>
#include <optional>

namespace sim::tool {

long wholeNumber(const std::string& option, const std::string& text, long low, long high)
{
    std::optional<double> v = parseNumber(text);
    // The number is parsed as a double, so 2.5 is refused here instead of being cut to 2; a NaN
    // would fail too, being unequal to its own floor.
    if (!v || *v != std::floor(*v) || *v < double(low) || *v > double(high))
        throw InputError{option + ": bad number '" + text + "' (expected a whole number " + std::to_string(low) +
                         " to " + std::to_string(high) + ")"};
    return long(*v);
}

std::pair<std::string, std::string> assignment(const std::string& option, const std::string& text)
{
    size_t eq = text.find('=');
    // The first '=' splits, so a=b=c gives a and b=c, while =5 and a= are refused.
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw InputError{option + ": expected NAME=VALUE, not '" + text + "'"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

std::pair<std::string, std::string> limitAssignment(const std::string& text)
{
    auto [name, value] = assignment("--limit", text);
    // A scratch Limits takes the value to test it and is then dropped: no limit of the run is set
    // here.
    Limits check;
    if (std::string why = setLimit(check, name, value); !why.empty())
        throw InputError{"--limit: " + why};
    return {name, value};
}

MotorModel motorModel(const std::string& word)
{
    if (word != "event" && word != "reference")
        throw InputError{"--motor: '" + word + "' is neither 'event' nor 'reference'"};
    return word == "event" ? MotorModel::Event : MotorModel::Reference;
}

const char* motorModelWord(MotorModel model) { return model == MotorModel::Event ? "event" : "reference"; }

}  // namespace sim::tool
