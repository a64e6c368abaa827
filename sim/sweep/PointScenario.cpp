/*
 * Makes one point's scenario out of the swept text, line by line. placeholders() must come first:
 * it lists the names and throws for an unclosed "${", which substituted() relies on.
 * pointScenario() then fills in the placeholders of each line and after that overwrites the value
 * of a set command whose variable is swept. The rest of the line, spacing included, stays as
 * written.
 */
#include "sweep/PointScenario.h"

#include "sweep/Parameters.h"

#include <algorithm>
#include <sstream>

namespace sim::sweep {

namespace {

struct Word {
    size_t at, size;
};

// The words of a line before its comment.
std::vector<Word> words(const std::string& line)
{
    std::vector<Word> out;
    size_t end = std::min(line.find('#'), line.size());
    for (size_t i = line.find_first_not_of(" \t"); i < end; i = line.find_first_not_of(" \t", i)) {
        size_t stop = std::min(line.find_first_of(" \t", i), end);
        out.push_back({i, stop - i});
        i = stop;
    }
    return out;
}

std::string word(const std::string& line, const Word& w) { return line.substr(w.at, w.size); }

// The value is the fourth word, after a first word, "set" and the name: with Motor.Kp swept at 2,
// "0.5 set Motor.Kp 1 # gain" becomes "0.5 set Motor.Kp 2 # gain".
std::string setLine(std::string line, const Values& setValues)
{
    std::vector<Word> w = words(line);
    if (w.size() < 4 || word(line, w[1]) != "set")
        return line;
    for (const auto& [name, value] : setValues)
        if (word(line, w[2]) == name)
            return line.replace(w[3].at, w[3].size, value);
    return line;
}

std::string substituted(const std::string& line, const Values& values)
{
    std::string out;
    size_t from = 0;
    for (size_t at; (at = line.find("${", from)) != std::string::npos;) {
        size_t close = line.find('}', at);
        std::string name = line.substr(at + 2, close - at - 2);
        auto v = std::find_if(values.begin(), values.end(), [&](const auto& p) { return p.first == name; });
        // A name without a value is put back as written. The search goes on behind the '}', so a
        // value that itself holds "${" is not replaced again.
        out += line.substr(from, at - from) + (v == values.end() ? line.substr(at, close - at + 1) : v->second);
        from = close + 1;
    }
    return out + line.substr(from);
}

}  // namespace

std::vector<std::string> placeholders(const std::string& text, const std::string& source)
{
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line;
    // Searches the whole line, so a placeholder inside a comment counts too.
    for (int number = 1; std::getline(in, line); ++number)
        for (size_t at = 0; (at = line.find("${", at)) != std::string::npos; ++at) {
            size_t close = line.find('}', at);
            if (close == std::string::npos || close == at + 2)
                throw SweepError{source + ":" + std::to_string(number) + ": '${' without a name and '}'"};
            std::string name = line.substr(at + 2, close - at - 2);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    return names;
}

std::string pointScenario(const std::string& text, const Values& placeholderValues, const Values& setValues)
{
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line))
        out += setLine(substituted(line, placeholderValues), setValues) + "\n";
    return out;
}

}  // namespace sim::sweep
