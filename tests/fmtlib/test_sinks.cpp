// The padded string and integer writers and the bounded-buffer sink.

#include <climits>

#include "fmtlib.h"
#include "test_helpers.h"

namespace {

// Checks the padding writers and the bounded sink at their edges. Tables drive prints and printi
// through capture, which appends to one shared string, so each round clears it before the call and
// then compares both text and count. The nsprintf_write tests work on state set by
// nsprintf_write_init, which has to come before the first write, and use guard bytes to find stray
// stores.
struct PrintsCase {
  const char *string;
  int width;
  int pad;
  const char *expected;
};

// PAD_RIGHT puts the fill after the text and PAD_ZERO makes it zeros, so both together turn "abc"
// at width 5 into "abc00". A width below the length, negative ones included, neither cuts nor
// pads.
constexpr PrintsCase PRINTS_CASES[] = {
    {"abc", 5, 0, "  abc"},
    {"abc", 5, PAD_RIGHT, "abc  "},
    {"abc", 5, PAD_ZERO, "00abc"},
    {"abc", 5, PAD_RIGHT | PAD_ZERO, "abc00"},
    {"abcdef", 3, 0, "abcdef"},
    {"abcdef", -4, PAD_RIGHT, "abcdef"},
    {"", 0, 0, ""},
    {"", 2, PAD_ZERO, "00"},
    {"\xFF", 2, 0, " \xFF"},
    {"x", INT_MIN, 0, "x"},
};

TEST(Prints, PadsToTheWidthAndCountsWhatItWrites) {
  for (const auto &c : PRINTS_CASES) {
    SCOPED_TRACE(testing::Message() << '"' << c.string << "\" width " << c.width << " pad " << c.pad);
    captured.clear();
    const int count = prints(capture, c.string, c.width, c.pad);
    EXPECT_EQ(count, static_cast<int>(captured.size()));
    EXPECT_EQ(captured, c.expected);
  }
}

TEST(Prints, CutsAHugeWidthToTheMaximum) {
  captured.clear();
  EXPECT_EQ(prints(capture, "ab", INT_MAX, PAD_RIGHT), FMT_WIDTH_MAX);
  EXPECT_EQ(captured, "ab" + std::string(FMT_WIDTH_MAX - 2, ' '));
}

struct PrintiCase {
  int i;
  int b;
  int sg;
  int width;
  int pad;
  int letbase;
  const char *expected;
};

// The sign counts towards the width and comes before zeros on the left: -42 at width 5 gives
// "-0042". With sg set, base 10 prints a minus, while bases 16 and 36 still print the 32-bit
// pattern, as in "ffffffd6".
constexpr PrintiCase PRINTI_CASES[] = {
    {0, 10, 1, 3, PAD_ZERO, 'a', "000"},
    {0, 16, 0, 0, 0, 'a', "0"},
    {-42, 10, 1, 5, PAD_ZERO, 'a', "-0042"},
    {-42, 10, 1, 5, 0, 'a', "  -42"},
    {-42, 10, 1, 5, PAD_RIGHT, 'a', "-42  "},
    {-42, 10, 1, 5, PAD_RIGHT | PAD_ZERO, 'a', "-4200"},
    {-42, 10, 1, -5, PAD_ZERO, 'a', "-42"},
    {-42, 10, 1, INT_MIN, PAD_ZERO, 'a', "-42"},
    {-42, 10, 0, 0, 0, 'a', "4294967254"},
    {-42, 16, 1, 0, 0, 'a', "ffffffd6"},
    {INT_MIN, 10, 1, 0, 0, 'a', "-2147483648"},
    {INT_MAX, 10, 1, 0, 0, 'a', "2147483647"},
    {255, 16, 0, 0, 0, 'A', "FF"},
    {-1, 8, 0, 0, 0, 'a', "37777777777"},
    {35, 36, 0, 0, 0, 'a', "z"},
    {-1, 36, 1, 0, 0, 'A', "1Z141Z3"},
    // Bases outside 8..36 print in base 10.
    {255, 2, 0, 0, 0, 'a', "255"},
    {-255, 0, 1, 0, 0, 'a', "-255"},
    {255, 1, 0, 0, 0, 'a', "255"},
    {255, 37, 0, 0, 0, 'a', "255"},
    {255, -16, 0, 0, 0, 'a', "255"},
};

TEST(Printi, WritesTheValueInItsBase) {
  for (const auto &c : PRINTI_CASES) {
    SCOPED_TRACE(testing::Message() << c.i << " base " << c.b << " sg " << c.sg << " width " << c.width
                                    << " pad " << c.pad);
    captured.clear();
    const int count = printi(capture, c.i, c.b, c.sg, c.width, c.pad, c.letbase);
    EXPECT_EQ(count, static_cast<int>(captured.size()));
    EXPECT_EQ(captured, c.expected);
  }
}

TEST(NsprintfWrite, StoresLengthMinusTwoCharactersAndNeverTheLastByte) {
  GuardedBuffer buf(8);
  nsprintf_write_init(buf.data(), buf.length());
  for (const char c : std::string("abcdef")) EXPECT_EQ(nsprintf_write(c), 1);
  // Length 8 leaves room for 6 characters: the seventh is refused with 0, the NUL sits at index 6
  // and index 7 keeps its fill.
  EXPECT_EQ(nsprintf_write('g'), 0);
  EXPECT_TRUE(buf.holds("abcdef"));
}

TEST(NsprintfWrite, InitWritesNothing) {
  GuardedBuffer buf(8);
  nsprintf_write_init(buf.data(), buf.length());
  EXPECT_TRUE(buf.holds(""));
}

TEST(NsprintfWrite, SmallOrNegativeLengthsStoreNothing) {
  for (const int length : {2, 1, 0, -1, INT_MIN}) {
    SCOPED_TRACE(length);
    // A negative length gets no bytes between the guards, so a stray store would land on a guard
    // and be reported.
    GuardedBuffer buf(length);
    nsprintf_write_init(buf.data(), length);
    EXPECT_EQ(nsprintf_write('a'), 0);
    EXPECT_TRUE(buf.holds(""));
  }
}

TEST(NsprintfWrite, InitStartsTheBufferAgain) {
  GuardedBuffer buf(8);
  nsprintf_write_init(buf.data(), buf.length());
  nsprintf_write('a');
  nsprintf_write('b');
  nsprintf_write_init(buf.data(), buf.length());
  EXPECT_EQ(nsprintf_write('c'), 1);
  // This reads "c" only if a NUL has replaced the old 'b' at index 1.
  EXPECT_STREQ(buf.data(), "c");
}

}  // namespace
