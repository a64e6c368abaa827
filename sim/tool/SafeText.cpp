/*
 * Escapes, checks or quotes text for the place it is going to. Each function works byte by byte
 * and shares one notion of a control character; bytes from 0x80 up are not among them, so UTF-8
 * text passes through whole.
 */
#include "SafeText.h"

#include <algorithm>
#include <cstdio>

namespace sim::tool {

namespace {

constexpr size_t kLongestFileName = 100;   // leaves room in a file name's 255 bytes for its prefix

// Where char is signed, a byte such as 0xc3 is negative and would count as below 0x20 without the
// cast.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

bool hasControl(const std::string& text) { return std::any_of(text.begin(), text.end(), control); }

std::string printable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (!control(c)) {
            out += c;
        } else if (c == '\n' || c == '\t') {
            out += c == '\n' ? "\\n" : "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
            out += hex;
        }
    }
    return out;
}

std::string fileNameProblem(const std::string& name)
{
    if (name.empty())
        return "an empty name";
    if (name.find('/') != std::string::npos)
        return "a slash in the name '" + printable(name) + "' (a name is one file in the run's folder)";
    if (hasControl(name))
        return "a control character in the name '" + printable(name) + "'";
    // Counts bytes, not characters: 60 two-byte letters make 120 and are refused.
    if (name.size() > kLongestFileName)
        return "a name of " + std::to_string(name.size()) + " bytes (at most " + std::to_string(kLongestFileName) + ")";
    return "";
}

std::string shellQuoted(const std::string& word)
{
    // An empty word must be quoted, or it would vanish from the command.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.,:=/%+-") ==
                             std::string::npos)
        return word;
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The caller supplies the outer quotes.
std::string gnuplotText(const std::string& text)
{
    std::string q;
    for (char c : text)
        if (!control(c))
            q += c == '\'' ? std::string("''") : std::string(1, c);
    return q;
}

}  // namespace sim::tool
