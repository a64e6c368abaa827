// Random comparison with the C library's snprintf where the two agree by
// definition:
// - d, u, x, X with no flag, '-' or '0' (not both), a width in digits or a
//   non-negative '*'. No precision (the C library reads it as a minimum
//   number of digits) and no 'l' (long is wider than int on the host).
// - c of a non-NUL character and s, with no flag or '-' ('0' pads them with
//   zeros here and is undefined there) and no precision (which cuts strings
//   there).
// - f with an explicit precision 0 to 8 and values whose decimal expansion
//   ends within it, so that no rounding rule comes into play (the C library
//   rounds to nearest, this one truncates at precision 0 and otherwise
//   rounds half up after truncating one place further); '0' only for values
//   that are not negative (here the zeros go in front of the sign); no
//   negative zero (printed without a sign here).
// - %% and plain text.
// Left out because they differ by definition: '-' with '0' (zeros after the
// text here), a negative '*' width (no padding here, left alignment there),
// %p (eight upper-case digits here), %c of NUL (nothing here, a NUL there),
// the precision carried from one %f to the next, unknown conversions, and
// the bounded buffer's capacity of length - 2, compared here as a prefix of
// the C library's text.

#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "fmtlib.h"
#include "test_helpers.h"

namespace {

class CaseGenerator {
 public:
  explicit CaseGenerator(unsigned seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int one_in) { return below(one_in) == 0; }

  std::string text(int max_length, bool allow_percent) {
    std::string s(static_cast<size_t>(below(max_length + 1)), ' ');
    for (char &c : s) {
      do c = static_cast<char>(1 + below(255));
      while (c == '%' && !allow_percent);
    }
    return s;
  }

  int any_int() {
    switch (below(4)) {
      case 0: {
        constexpr int EDGES[] = {0, 1, -1, INT32_MIN, INT32_MAX, 9, 10, -10};
        return EDGES[below(std::size(EDGES))];
      }
      case 1:
        return below(2001) - 1000;
      default:
        return static_cast<int>(static_cast<uint32_t>(random_()));
    }
  }

  // A value with at most `places` binary, and so decimal, fraction places.
  double exact_double(unsigned places) {
    double v;
    if (chance(4)) {
      v = static_cast<double>(random_() >> (1 + below(63)));
    } else {
      const int bits = below(static_cast<int>(places) + 1);
      v = static_cast<double>(random_() >> 33) + std::ldexp(static_cast<double>(below(1 << bits)), -bits);
    }
    return v != 0.0 && chance(2) ? -v : v;
  }

  // Flags and width of one conversion; star_width gets a '*' argument.
  std::string field(const char *flags[], int flag_count, std::optional<int> &star_width) {
    std::string s = flags[below(flag_count)];
    switch (below(3)) {
      case 0:
        s += std::to_string(1 + below(25));
        break;
      case 1:
        s += '*';
        star_width = below(26);
        break;
      default:
        break;
    }
    return s;
  }

 private:
  std::mt19937_64 random_;
};

template <typename... Args>
std::string reference(const std::string &format, Args... args) {
  char out[512];
  const int n = std::snprintf(out, sizeof out, format.c_str(), args...);
  return std::string(out, static_cast<size_t>(n));
}

template <typename... Args>
void expect_same(CaseGenerator &gen, const std::string &format, Args... args) {
  SCOPED_TRACE("format \"" + format + "\"");
  const std::string expected = reference(format, args...);
  GuardedBuffer whole(static_cast<int>(expected.size()) + 2);
  ASSERT_EQ(nsprintf(whole.data(), whole.length(), format.c_str(), args...), static_cast<int>(expected.size()));
  ASSERT_TRUE(whole.holds(expected));

  GuardedBuffer cut(gen.below(static_cast<int>(expected.size()) + 2));
  const auto capacity = static_cast<size_t>(cut.length() > 2 ? cut.length() - 2 : 0);
  ASSERT_EQ(nsprintf(cut.data(), cut.length(), format.c_str(), args...), static_cast<int>(expected.size()));
  ASSERT_TRUE(cut.holds(expected.substr(0, capacity)));
}

template <typename Value>
void compare(CaseGenerator &gen, const std::string &conversion, std::optional<int> star_width, Value value) {
  const std::string format = gen.text(6, false) + conversion + gen.text(6, false);
  if (star_width)
    expect_same(gen, format, *star_width, value);
  else
    expect_same(gen, format, value);
}

void compare_integer(CaseGenerator &gen) {
  const char *flags[] = {"", "-", "0", "00"};
  std::optional<int> star;
  const std::string field = gen.field(flags, 4, star);
  compare(gen, "%" + field + "duxX"[gen.below(4)], star, gen.any_int());
}

void compare_text(CaseGenerator &gen) {
  const char *flags[] = {"", "-"};
  std::optional<int> star;
  const std::string field = gen.field(flags, 2, star);
  if (gen.chance(2)) {
    compare(gen, "%" + field + "c", star, 1 + gen.below(255));
  } else {
    const std::string s = gen.text(20, true);
    compare(gen, "%" + field + "s", star, s.c_str());
  }
}

void compare_float(CaseGenerator &gen) {
  const unsigned precision = static_cast<unsigned>(gen.below(FMT_PRECISION_MAX + 1));
  const double value = gen.exact_double(precision);
  const char *flags[] = {"", "-", "0"};
  std::optional<int> star;
  const std::string field = gen.field(flags, value < 0.0 ? 2 : 3, star);
  compare(gen, "%" + field + "." + std::to_string(precision) + "f", star, value);
}

TEST(Differential, AgreesWithTheCLibraryWhereTheRulesAreTheSame) {
  CaseGenerator gen(20240601);
  for (int n = 0; n < 30000 && !testing::Test::HasFatalFailure(); ++n) {
    switch (gen.below(4)) {
      case 0:
        compare_integer(gen);
        break;
      case 1:
        compare_text(gen);
        break;
      case 2:
        compare_float(gen);
        break;
      default:
        expect_same(gen, gen.text(10, false) + "%%" + gen.text(10, false));
        break;
    }
  }
}

}  // namespace
