// The string and number utilities.

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fmtlib.h"
#include "test_helpers.h"

namespace {

// Checks the small string and number routines against tables that centre on edge cases, with one
// row per call and the row's input as the trace. The comparison table serves two functions at
// once, so each row holds a result for either. The remainder function gets a table, a set of NaN
// cases and a random comparison with the C library's fmod.
struct CompareCase {
  const char *str1;
  const char *str2;
  int strcmp_result;
  int stricmp_result;
};

// Results are str2's byte minus str1's, bytes taken as unsigned.
constexpr CompareCase COMPARE_CASES[] = {
    {"abc", "abc", 0, 0},
    {"abc", "abd", 1, 1},
    {"abd", "abc", -1, -1},
    {"ab", "abc", 'c', 'c'},
    {"abc", "ab", -'c', -'c'},
    {"", "", 0, 0},
    {"Hello", "hELLO", 'h' - 'H', 0},
    {"a", "B", 'B' - 'a', 'B' - 'a'},
    {"abc", "ABD", 'A' - 'a', 'D' - 'c'},
    {"\xFF", "a", 'a' - 0xFF, 'a' - 0xFF},
    {"a", "\x80", 0x80 - 'a', 0x80 - 'a'},
    {"\xC9", "\xE9", 0x20, 0x20},
    {"[", "{", '{' - '[', '{' - '['},
};

// Case folding decides equality but not the result: "abc" against "ABD" gives 'D' - 'c' = -31 from
// the raw bytes, where folded ones would give 1. Just letters A to Z fold, so "[" and "{" differ
// although they are 0x20 apart, as do 0xC9 and 0xE9.
TEST(SmallStrcmp, IsTheSecondStringsByteMinusTheFirsts) {
  for (const auto &c : COMPARE_CASES) {
    SCOPED_TRACE(testing::Message() << '"' << c.str1 << "\" \"" << c.str2 << '"');
    EXPECT_EQ(small_strcmp(c.str1, c.str2), c.strcmp_result);
    EXPECT_EQ(small_stricmp(c.str1, c.str2), c.stricmp_result);
  }
}

TEST(SmallStrlen, CountsBytesBeforeTheNul) {
  EXPECT_EQ(small_strlen(""), 0);
  EXPECT_EQ(small_strlen("ab\xFF" "c"), 4);
  EXPECT_EQ(small_strlen("ab\0cd"), 2);
}

struct TrimCase {
  const char *input;
  const char *expected;
};

constexpr TrimCase TRIM_CASES[] = {
    {"ab cd\r\n", "ab"}, {"  x", ""}, {"abc", "abc"}, {"", ""}, {"a\tb", "a"}, {"ab\n", "ab"}, {"\xA0" "b", "\xA0" "b"},
};

TEST(SmallStrim, CutsAtTheFirstBlank) {
  for (const auto &c : TRIM_CASES) {
    SCOPED_TRACE(c.input);
    // One byte in front of the string must stay untouched.
    char bytes[16];
    // The byte in front is itself a blank, so a trim that scanned back past the start of "" or "
    // x" would overwrite it and be noticed.
    std::memset(bytes, ' ', sizeof bytes);
    std::strcpy(bytes + 1, c.input);
    small_strim(bytes + 1);
    EXPECT_STREQ(bytes + 1, c.expected);
    EXPECT_EQ(bytes[0], ' ');
  }
}

struct HexCase {
  const char *text;
  unsigned long value;
};

// Nine digits keep the low 32 bits, so the leading 1 of "123456789" drops out. "0x10" gives 0
// because reading stops at the x.
constexpr HexCase HEX_CASES[] = {
    {"1aF", 0x1AF}, {"0x10", 0}, {"", 0}, {"123456789", 0x23456789}, {"ff:", 0xFF},
    {"FFFFFFFF", 0xFFFFFFFF}, {"fg", 0xF}, {" 1", 0}, {"\xB1" "1", 0}, {"9@", 9},
};

TEST(Gethex, ReadsTheLeadingHexDigits) {
  for (const auto &c : HEX_CASES) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gethex(c.text), c.value);
  }
}

struct FmodCase {
  double f;
  double div;
  double expected;
};

constexpr double INF = std::numeric_limits<double>::infinity();

// An exact multiple gives the divisor, not 0: 4 by 2 is 2. The literal 9007199254740993.0 rounds
// to an even neighbour as a double, still a multiple of 1, hence 1.
constexpr FmodCase FMOD_CASES[] = {
    {7.5, 2.0, 1.5}, {-7.5, 2.0, 1.5}, {7.5, -2.0, 1.5}, {4.0, 2.0, 2.0}, {1.0, 3.0, 1.0}, {0.0, 3.0, 0.0},
    {6.0, 2.0, 2.0}, {0.0, 0.0, 0.0}, {5.0, INF, 5.0}, {INF, INF, INF}, {1e300, 1e300, 1e300},
    {9007199254740993.0, 1.0, 1.0}, {1e20, 3.0, 1.0},
};

TEST(SmallFmodf, ReducesTheMagnitudeIntoZeroToDiv) {
  for (const auto &c : FMOD_CASES) {
    SCOPED_TRACE(testing::Message() << c.f << " by " << c.div);
    EXPECT_EQ(small_fmodf(c.f, c.div), c.expected);
  }
}

TEST(SmallFmodf, ReturnsNanWhereNoRemainderExists) {
  EXPECT_TRUE(std::isnan(small_fmodf(1.0, 0.0)));
  EXPECT_TRUE(std::isnan(small_fmodf(-1.0, -0.0)));
  EXPECT_TRUE(std::isnan(small_fmodf(INF, 2.0)));
  EXPECT_TRUE(std::isnan(small_fmodf(std::nan(""), 2.0)));
}

// Any remainder is exact: it equals the C library's, except that an exact
// multiple gives |div| where fmod gives 0.
TEST(SmallFmodf, AgreesWithFmodOverTheWholeRange) {
  std::mt19937_64 random(6);
  // The low end reaches subnormal doubles, and the high end stays finite: below 2 * 2^1020.
  std::uniform_int_distribution<int> exponent(-1070, 1020);
  std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
  for (int n = 0; n < 20000; ++n) {
    const double f = std::ldexp(mantissa(random), exponent(random));
    const double div = std::ldexp(mantissa(random), exponent(random));
    // A product can round to zero at the low end; fmod would then give NaN, which compares unequal
    // even to itself.
    if (div == 0.0) continue;
    const double r = std::fmod(std::fabs(f), std::fabs(div));
    const double expected = r == 0.0 && f != 0.0 ? std::fabs(div) : r;
    // The comparison has no tolerance, and ASSERT ends the test at the first mismatch instead of
    // reporting thousands.
    ASSERT_EQ(small_fmodf(f, div), expected) << f << " by " << div;
  }
}

}  // namespace
