/*
 * Turns a located variable's raw bytes into a number, and text into the bytes to store. Reading
 * goes from board memory through the type's size and kind to a double. Writing is split in two:
 * encodeValue makes every check and touches no memory, and writeValue then copies the finished
 * bytes to the board. Both directions first pass the same scalar test, and unsuitable input ends
 * in a ValueError before anything is written.
 */
#include "Variables.h"

#include "platform/Number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace sim {

namespace {

// The low end is signed and the high end unsigned, so one pair can span both the lowest int64_t
// and the highest uint64_t.
struct ValueRange {
    int64_t low;
    uint64_t high;
};

// The whole numbers a scalar type holds.
ValueRange range(const DebugType& t)
{
    unsigned bits = 8 * std::min<uint32_t>(t.size, 8);
    bool isSigned = t.kind == DebugType::Signed || (t.kind == DebugType::Enum && t.enumSigned);
    if (t.kind == DebugType::Bool)
        return {0, 1};
    // A signed type of 2 bytes gives -32768 to 32767. The 64-bit low end is taken from the limits,
    // since its magnitude does not fit int64_t.
    if (isSigned)
        return {bits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (bits - 1)),
                (uint64_t(1) << (bits - 1)) - 1};
    // Shifting a 64-bit value by 64 is undefined, so the full width is a case of its own.
    return {0, bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << bits) - 1};
}

std::string enumerators(const DebugType& t)
{
    std::string list;
    for (const auto& [name, value] : t.enumerators)
        list += (list.empty() ? "" : ", ") + name + " = " + std::to_string(value);
    return list;
}

// The limit of 8 bytes lets callers hold the value in one uint64_t.
const DebugType& scalarType(const DebugInfo& debug, const Variable& v)
{
    const DebugType& t = debug.type(v.type);
    if (!t.scalar() || t.size == 0 || t.size > 8)
        throw ValueError(v.path + " is a " + debug.describe(v.type) + ", not a single value");
    return t;
}

std::vector<uint8_t> littleEndian(uint64_t bits, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(bits >> (8 * i));
    return bytes;
}

// A whole number in decimal (with a sign) or 0x hex, as its value and whether it is negative.
bool parseWhole(const std::string& text, uint64_t& magnitude, bool& negative)
{
    negative = !text.empty() && text[0] == '-';
    size_t at = (negative || (!text.empty() && text[0] == '+')) ? 1 : 0;
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is skipped here and given as the base instead.
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + at, end, magnitude, base);
    // The whole text must be used up: "12x" fails on ptr, a lone "-" or "0x" on the length, and a
    // number beyond 64 bits on ec.
    return at < text.size() && ec == std::errc() && ptr == end;
}

}  // namespace

double readValue(Board& board, const Variable& v)
{
    const DebugType& t = scalarType(board.image().debug(), v);
    uint8_t bytes[8] = {};
    board.readBytes(v.address, bytes, t.size);
    uint64_t bits = 0;
    for (uint32_t i = 0; i < t.size; ++i)
        bits |= uint64_t(bytes[i]) << (8 * i);
    if (t.kind == DebugType::Float) {
        if (t.size == 4) {
            float f;
            std::memcpy(&f, bytes, 4);
            return f;
        }
        double d;
        std::memcpy(&d, bytes, 8);
        return d;
    }
    // Extends the sign of a narrow value: 0xFFFE in 2 bytes has bit 15 set, so the upper 48 bits
    // are filled and it reads as -2.
    if (range(t).low < 0 && t.size < 8 && (bits >> (8 * t.size - 1)) & 1)
        return double(int64_t(bits | ~((uint64_t(1) << (8 * t.size)) - 1)));
    if (range(t).low < 0)
        return double(int64_t(bits));
    return double(bits);
}

int64_t readInteger(Board& board, const std::string& path) { return int64_t(readValue(board, variable(board, path))); }

std::vector<uint8_t> encodeValue(const DebugInfo& debug, const Variable& v, const std::string& text)
{
    const DebugType& t = scalarType(debug, v);
    if (v.address < MemoryMap::kRamBase)
        throw ValueError(v.path + " lies in flash, which the program cannot write");
    std::string what = v.path + " (" + debug.describe(v.type) + ")";
    if (t.kind == DebugType::Float) {
        std::optional<double> parsed = parseNumber(text);
        double d = parsed.value_or(0);
        if (!parsed || (t.size == 4 && std::fabs(d) > std::numeric_limits<float>::max()))
            throw ValueError(what + ": '" + text + "' is not a number it holds");
        uint64_t bits = 0;
        if (t.size == 4) {
            float f = float(d);
            std::memcpy(&bits, &f, 4);
        } else {
            std::memcpy(&bits, &d, 8);
        }
        return littleEndian(bits, t.size);
    }
    if (t.kind == DebugType::Bool && (text == "true" || text == "false"))
        return littleEndian(text == "true", t.size);
    // Names are tried before numbers; a negative enumerator becomes two's complement, cut to the
    // type's size.
    for (const auto& [name, value] : t.enumerators)
        if (name == text)
            return littleEndian(uint64_t(value), t.size);
    uint64_t magnitude = 0;
    bool negative = false;
    if (!parseWhole(text, magnitude, negative))
        throw ValueError(what + ": '" + text + "' is not a whole number" +
                         (t.kind == DebugType::Enum ? " nor one of its enumerators" : ""));
    ValueRange r = range(t);
    // Adding 1 before negating avoids overflow at the lowest int64_t. For a signed byte, -(-128 +
    // 1) + 1 allows a magnitude of 128.
    bool fits = negative ? r.low < 0 && magnitude <= uint64_t(-(r.low + 1)) + 1 : magnitude <= r.high;
    if (!fits)
        throw ValueError(what + ": " + text + " is out of its range " + std::to_string(r.low) + " to " +
                         std::to_string(r.high));
    int64_t value = negative ? -int64_t(magnitude - 1) - 1 : int64_t(magnitude);
    // A positive magnitude above the int64_t maximum wraps to a negative value, so the sign test
    // keeps it from matching a negative enumerator.
    bool named = std::any_of(t.enumerators.begin(), t.enumerators.end(),
                             [&](const auto& e) { return e.second == value && (negative || value >= 0); });
    if (t.kind == DebugType::Enum && !t.enumerators.empty() && !named)
        throw ValueError(what + ": " + text + " is none of its enumerators (" + enumerators(t) + ")");
    return littleEndian(negative ? uint64_t(0) - magnitude : magnitude, t.size);
}

void writeValue(Board& board, const Variable& v, const std::vector<uint8_t>& bytes)
{
    board.writeBytes(v.address, bytes.data(), bytes.size());
}

// Going through text gives the number the same flash, range and enumerator checks as typed input.
void writeInteger(Board& board, const std::string& path, int64_t value)
{
    Variable v = variable(board, path);
    writeValue(board, v, encodeValue(board.image().debug(), v, std::to_string(value)));
}

std::string formatValue(const DebugInfo& debug, const Variable& v, double value)
{
    const DebugType& t = debug.type(v.type);
    // Where enumerators share a number, the first in the list gives the name.
    for (const auto& [name, number] : t.enumerators)
        if (double(number) == value)
            return name;
    char text[64];
    std::snprintf(text, sizeof text, t.kind == DebugType::Float ? "%g" : "%.0f", value);
    return text;
}

}  // namespace sim
