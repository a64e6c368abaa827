// Cases of the format interpreter: format, arguments, the text the bounded
// buffer then holds, the returned count, and the buffer's length. Plain
// data and a runner without the test framework, so that the same table can
// run on the target, where the passing of doubles and the unsigned
// characters are what a port gets wrong.

#ifndef FORMAT_CASES_H
#define FORMAT_CASES_H

#include <cstdint>
#include <limits>

#include "fmtlib.h"

namespace fmt_cases {

// One tagged argument: `kind` says which of the value fields is meaningful, and the others keep
// their defaults. A default-constructed Arg is NONE, so the slots a case leaves out mark the end
// of its list. Real arguments must fill the slots from the front, since apply_args stops at the
// first NONE.
struct Arg {
  enum Kind : unsigned char { NONE, INT, PTR, STR, DBL };
  Kind kind = NONE;
  int i = 0;
  // Held as an integer because a constexpr table cannot contain a reinterpret_cast; apply_args
  // makes the pointer at run time.
  uintptr_t p = 0;
  const char *s = nullptr;
  double d = 0.0;
};

constexpr Arg I(int v) { return {.kind = Arg::INT, .i = v}; }
constexpr Arg P(uintptr_t v) { return {.kind = Arg::PTR, .p = v}; }
constexpr Arg S(const char *v) { return {.kind = Arg::STR, .s = v}; }
constexpr Arg D(double v) { return {.kind = Arg::DBL, .d = v}; }

// Also bounds the template recursion in apply_args: with four argument types per slot, three slots
// already give 1 + 4 + 16 + 64 = 85 instantiations for one `format` type.
constexpr int MAX_ARGS = 3;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double QNAN = std::numeric_limits<double>::quiet_NaN();

// `count` is the length of the whole output even when the buffer cuts it: 123456789 into a buffer
// of 8 leaves "123456" but returns 9.
struct Case {
  const char *format;
  Arg args[MAX_ARGS];
  const char *expected;
  int count;
  // Passed on as it is; the text gets two characters less, so 8 holds 6, 3 holds 1, and 2 or 0
  // hold none.
  int buffer_length = 64;
};

// Several rows pin behaviour that differs from the C library: "%.2f %f" carries the precision over
// to the second value, "%.*f" takes the star as a width, and "%-05d" pads with zeros after the
// number.
inline constexpr Case CASES[] = {
    {"%d", {I(-42)}, "-42", 3},
    {"%5d", {I(42)}, "   42", 5},
    {"%-5d", {I(42)}, "42   ", 5},
    {"%05d", {I(-42)}, "-0042", 5},
    {"%-05d", {I(42)}, "42000", 5},
    {"%d", {I(INT32_MIN)}, "-2147483648", 11},
    {"%x", {I(255)}, "ff", 2},
    {"%X", {I(255)}, "FF", 2},
    {"%08X", {I(0xBEEF)}, "0000BEEF", 8},
    {"%x", {I(-42)}, "ffffffd6", 8},
    {"%u", {I(-1)}, "4294967295", 10},
    // "0x" counts.
    {"%p", {P(0x1234)}, "0x00001234", 10},
    {"%-p", {P(0x1234)}, "0x12340000", 10},
    {"%20p", {P(0xDEADBEEF)}, "0xDEADBEEF", 10},
    {"%3c", {I('A')}, "  A", 3},
    {"%c", {I(0)}, "", 0},
    {"%3c", {I(0)}, "   ", 3},
    {"%c%c", {I(0x1E9), I(0xFF)}, "\xE9\xFF", 2},
    {"%s", {S(nullptr)}, "(null)", 6},
    {"%05s", {S("ab")}, "000ab", 5},
    {"%-05s", {S("ab")}, "ab000", 5},
    {"%2s|", {S("abcdef")}, "abcdef|", 7},
    {"caf\xE9 %s", {S("\xFF\x80")}, "caf\xE9 \xFF\x80", 7},
    {"%f", {D(3.14159)}, "3", 1},
    {"%.2f", {D(3.14159)}, "3.14", 4},
    {"%.2f %f", {D(3.14159), D(2.5)}, "3.14 2.50", 9},
    {"%.2f %d %f", {D(1.0), I(7), D(0.5)}, "1.00 7 0.50", 11},
    {"%.2f", {D(1.999)}, "2.00", 4},
    {"%.2f", {D(-1.999)}, "-2.00", 5},
    {"%.1f", {D(9.96)}, "10.0", 4},
    {"%.1f", {D(-0.25)}, "-0.3", 4},
    {"%.3f", {D(1.05)}, "1.050", 5},
    {"%.2f", {D(0.125)}, "0.13", 4},
    {"%.2f", {D(-0.0)}, "0.00", 4},
    {"%.2f", {D(-0.001)}, "-0.00", 5},
    {"%8.2f", {D(-3.14159)}, "   -3.14", 8},
    {"%.0f", {D(2.7)}, "2", 1},
    {"%07.2f", {D(-3.14159)}, "00-3.14", 7},
    {"%05.2f", {D(3.14159)}, "03.14", 5},
    {"%.8f", {D(0.5)}, "0.50000000", 10},
    {"%.9f", {D(1.5)}, "1.50000000", 10},
    {"%.99999999999f", {D(1.5)}, "1.50000000", 10},
    {"%.2f", {D(3e9)}, "3000000000.00", 13},
    {"%.2f", {D(-2147483648.5)}, "-2147483648.50", 14},
    {"%f", {D(9223372036854775808.0)}, "9223372036854775808", 19},
    {"%.1f", {D(18446744073709549568.0)}, "18446744073709549568.0", 22},
    {"%.2f", {D(-1e20)}, "-1.00e+20", 9},
    {"%.1f", {D(9.99e20)}, "1.0e+21", 7},
    {"%f", {D(INF)}, "inf", 3},
    {"%.3f", {D(-INF)}, "-inf", 4},
    {"%5f", {D(QNAN)}, "  nan", 5},
    {"%f", {D(-QNAN)}, "nan", 3},
    {"%-%", {}, "%%", 2},
    {"%5%", {}, "%%", 2},
    {"%*d", {I(6), I(42)}, "    42", 6},
    {"%*d|", {I(-6), I(42)}, "42|", 3},
    {"%0*d", {I(INT32_MIN), I(-42)}, "-42", 3},
    {"%.*f", {I(3), D(1.5)}, "  1", 3},
    {"%ld", {I(7)}, "7", 1},
    {"%lld", {I(5)}, "%ld", 3},
    {"%%", {}, "%", 1},
    {"100%", {}, "100", 3},
    {"%q%d", {I(7)}, "%q7", 3},
    {"abc%5", {}, "abc", 3},
    {"abc%-", {}, "abc", 3},
    {"abc%*", {I(9)}, "abc", 3},
    // Widths beyond FMT_WIDTH_MAX are cut to it, whatever their source.
    {"%099999999999d", {I(5)}, "000000", FMT_WIDTH_MAX, 8},
    {"%*d", {I(INT32_MAX), I(5)}, "      ", FMT_WIDTH_MAX, 8},
    {"%d", {I(123456789)}, "123456", 9, 8},
    {"%s", {S("abc")}, "a", 3, 3},
    {"%s", {S("abc")}, "", 3, 2},
    {"%s", {S("abc")}, "", 3, 0},
};

// Calls format(args...) with the case's arguments in their own types.
template <typename Format, typename... Done>
int apply_args(const Case &c, Format format, Done... done) {
  // The number of arguments already unpacked is also the index of the next slot.
  constexpr int n = sizeof...(Done);
  // Must be `if constexpr`: the switch is decided at run time, so every branch is instantiated,
  // and an ordinary `if` would let the pack grow without end.
  if constexpr (n < MAX_ARGS) {
    const Arg &a = c.args[n];
    switch (a.kind) {
      case Arg::INT:
        return apply_args(c, format, done..., a.i);
      case Arg::PTR:
        return apply_args(c, format, done..., reinterpret_cast<const void *>(a.p));
      case Arg::STR:
        return apply_args(c, format, done..., a.s);
      case Arg::DBL:
        return apply_args(c, format, done..., a.d);
      case Arg::NONE:
        break;
    }
  }
  // Reached at the first NONE or with all slots used; "%.2f %d %f" arrives here as format(double,
  // int, double).
  return format(done...);
}

inline int run_nsprintf(const Case &c, char *buffer) {
  // The lambda is generic because each mix of argument types needs its own variadic call. `buffer`
  // must have room for c.buffer_length bytes.
  return apply_args(c, [&](auto... args) { return nsprintf(buffer, c.buffer_length, c.format, args...); });
}

}  // namespace fmt_cases

#endif
