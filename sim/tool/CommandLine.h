// The command lines of rotorsim and its modes: options from a table, as
// --opt value or --opt=value, the other words as operands; and the values
// that several of them take. Every error is an InputError of one line.
#pragma once

#include "Run.h"

#include "platform/Nearest.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim::tool {

template <class Target>
struct CommandOption {
    const char* name;
    int values;   // 0 a flag, else the words it takes
    void (*apply)(Target& target, const std::vector<std::string>& values);
};

// Applies argv[1..] to `target`; a word that is no option goes to `operand`.
// `tool` names the command in the hint for an unknown option ("rotorsim sweep").
template <class Target, size_t N>
void parseCommandLine(int argc, char** argv, const CommandOption<Target> (&table)[N], Target& target,
                      const std::string& tool, const std::function<void(const std::string&)>& operand)
{
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("-", 0) != 0 || word == "-") {
            operand(word);
            continue;
        }
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        auto option = std::find_if(std::begin(table), std::end(table),
                                   [&](const CommandOption<Target>& o) { return name == o.name; });
        if (option == std::end(table)) {
            std::vector<std::string> names{"--help"};
            for (const CommandOption<Target>& o : table)
                names.push_back(o.name);
            throw InputError{"unknown option '" + name + "'" + didYouMean(name, names) + " (see " + tool + " --help)"};
        }
        std::vector<std::string> values;
        if (eq != std::string::npos) {
            if (option->values == 0)
                throw InputError{name + " takes no value"};
            values.push_back(word.substr(eq + 1));
        }
        while (int(values.size()) < option->values) {
            if (++i >= argc)
                throw InputError{name + " needs " + (option->values > 1 ? "two values" : "a value")};
            values.push_back(argv[i]);
        }
        option->apply(target, values);
    }
}

// A whole number from `low` to `high`.
long wholeNumber(const std::string& option, const std::string& text, long low, long high);
// NAME=VALUE, both parts present.
std::pair<std::string, std::string> assignment(const std::string& option, const std::string& text);
// --limit NAME=VALUE, checked against the limits' table; returns the two parts.
std::pair<std::string, std::string> limitAssignment(const std::string& text);
// --motor MODEL: `event` or `reference`; and back to its word.
MotorModel motorModel(const std::string& word);
const char* motorModelWord(MotorModel model);

}  // namespace sim::tool
