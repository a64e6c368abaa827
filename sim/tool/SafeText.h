// Text the user named, made safe for where it goes: an error line, a file
// name, a shell word, a gnuplot string. Nothing the user names is ever code.
#pragma once

#include <string>

namespace sim::tool {

bool hasControl(const std::string& text);
// The text with each control byte shown as \n, \t or \xNN: for one-line messages.
std::string printable(const std::string& text);
// Why `name` cannot be one file's name in a folder (a slash, a control
// character, empty or over 100 bytes); empty when it can.
std::string fileNameProblem(const std::string& name);
// One word for a POSIX shell: as it is when it is plain, else in single quotes.
std::string shellQuoted(const std::string& word);
// The text inside a single-quoted gnuplot string: no control characters (a
// newline would end gnuplot's line), a quote doubled.
std::string gnuplotText(const std::string& text);

}  // namespace sim::tool
