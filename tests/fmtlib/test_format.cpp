// The format interpreter on the table of cases, through the bounded buffer
// and through a sink that sees every character; and dbl2stri directly.

#include <cstring>
#include <limits>

#include "fmtlib.h"
#include "format_cases.h"
#include "test_helpers.h"

namespace {

using fmt_cases::Case;

// Runs one table of format cases through two sinks, then checks dbl2stri on its own. Each case
// goes once through run_nsprintf into a guarded buffer and once through func_printf into capture,
// and both returned counts must equal the case's count. The trace text built here tells which case
// failed, since each loop shares its assertions.
std::string describe(const Case &c) { return std::string("format \"") + c.format + "\""; }

TEST(FormatCases, NsprintfStoresTheTextAndReturnsTheCount) {
  for (const Case &c : fmt_cases::CASES) {
    SCOPED_TRACE(describe(c));
    GuardedBuffer buf(c.buffer_length);
    EXPECT_EQ(fmt_cases::run_nsprintf(c, buf.data()), c.count);
    EXPECT_TRUE(buf.holds(c.expected));
  }
}

TEST(FormatCases, TheCountIsEveryCharacterTheSinkReceives) {
  for (const Case &c : fmt_cases::CASES) {
    SCOPED_TRACE(describe(c));
    captured.clear();
    const int count = fmt_cases::apply_args(c, [&](auto... args) { return func_printf(capture, c.format, args...); });
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(static_cast<int>(captured.size()), count);
    // The expected text is what the bounded buffer keeps, which may be a prefix, so just that many
    // captured characters are compared.
    EXPECT_EQ(captured.substr(0, std::strlen(c.expected)), c.expected);
  }
}

TEST(Dbl2stri, ANullBufferUsesTheSharedOneAndReturnsTheLength) {
  EXPECT_EQ(dbl2stri(nullptr, -12.5, 2), 6u);
  char bfr[FMT_DBL_TEXT_MAX + 1];
  EXPECT_EQ(dbl2stri(bfr, -12.5, 2), 6u);
  EXPECT_STREQ(bfr, "-12.50");
}

TEST(Dbl2stri, TheLongestTextFitsItsDocumentedSize) {
  char bfr[FMT_DBL_TEXT_MAX + 1 + GuardedBuffer::GUARD];
  std::memset(bfr, GuardedBuffer::FILL, sizeof bfr);
  const double below_2_64 = 18446744073709549568.0;
  // Precision 99 is cut to 8 decimals: sign, 20 digits, point and 8 decimals make 30 characters.
  EXPECT_EQ(dbl2stri(bfr, -below_2_64, 99), FMT_DBL_TEXT_MAX);
  EXPECT_STREQ(bfr, "-18446744073709549568.00000000");
  for (size_t i = FMT_DBL_TEXT_MAX + 1; i < sizeof bfr; ++i) EXPECT_EQ(bfr[i], GuardedBuffer::FILL);
}

TEST(Dbl2stri, TheLargestMagnitudesGetAnExponent) {
  char bfr[FMT_DBL_TEXT_MAX + 1];
  dbl2stri(bfr, std::numeric_limits<double>::max(), 3);
  EXPECT_STREQ(bfr, "1.798e+308");
  // This is 2^64, the next double above the magnitude in the previous test, and it already takes
  // the exponent form.
  dbl2stri(bfr, -18446744073709551616.0, 4);
  EXPECT_STREQ(bfr, "-1.8447e+19");
}

}  // namespace
