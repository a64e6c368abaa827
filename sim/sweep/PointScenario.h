// Each point's copy of the swept scenario: its ${NAME} placeholders replaced
// by the point's values, and the scenario's own `set NAME VALUE` lines of a
// swept variable given the point's value (so that a scenario which sets its
// gains before the start is swept as written).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sim::sweep {

using Values = std::vector<std::pair<std::string, std::string>>;   // name, value

// The names of the ${NAME} placeholders in `text`, each once, in order of first
// appearance; throws SweepError for a "${" without its "}" on the line.
std::vector<std::string> placeholders(const std::string& text, const std::string& source);

std::string pointScenario(const std::string& text, const Values& placeholderValues, const Values& setValues);

}  // namespace sim::sweep
