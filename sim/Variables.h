// The firmware's globals by name, through the image's debug information: a
// path such as "Motor.Kp" or "Motor.HALstate[0]" is located, read as a number,
// and written from text with the type's range checked.
#pragma once

#include "Board.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A value that does not suit the variable: the message names both.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws LoadError when the image has no such global or part.
inline Variable variable(const Board& board, const std::string& path) { return board.image().debug().locate(path); }

// A scalar's value (an enumeration's, a bool as 0 or 1); throws ValueError for a structure or an array.
double readValue(Board& board, const Variable& v);
int64_t readInteger(Board& board, const std::string& path);

// The bytes that `text` means for the variable's type: a whole number in the
// type's range (decimal or 0x hex), true or false, an enumerator's name, a
// floating-point number. Throws ValueError, and for a variable in flash too.
std::vector<uint8_t> encodeValue(const DebugInfo& debug, const Variable& v, const std::string& text);
void writeValue(Board& board, const Variable& v, const std::vector<uint8_t>& bytes);
// Writes a whole number, range-checked.
void writeInteger(Board& board, const std::string& path, int64_t value);

// The value as the user wrote it: an enumerator's name where one matches.
std::string formatValue(const DebugInfo& debug, const Variable& v, double value);

}  // namespace sim
