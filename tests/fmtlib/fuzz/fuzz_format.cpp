// Fuzz target of the formatter over format strings, argument words, doubles
// and buffer lengths. Besides the sanitizers' checks it asserts that the
// count is every character the sink receives, that none of them is NUL, and
// that the bounded buffer holds at most length - 2 of them and a NUL, with
// its last byte and the guard bytes around it untouched.
//
// The arguments are twelve pointer-sized words and then eight doubles. On
// x86-64 the doubles all travel in registers, so the words are read in
// order whatever the mix of conversions; each word is given the type its
// conversion reads.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmtlib.h"

namespace {

constexpr size_t WORD_ARGS = 12;
constexpr size_t DOUBLE_ARGS = 8;
constexpr size_t GUARD = 16;
constexpr char FILL = '\x5A';

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

enum class Kind { INT, PTR, STR };

struct Taken {
  std::vector<Kind> words;
  size_t doubles = 0;
};

// The arguments the format takes, in order, by the interpreter's rules.
Taken arguments_of(const char *f) {
  Taken taken;
  while (*f != '\0') {
    if (*f++ != '%') continue;
    if (*f == '%') {
      ++f;
      continue;
    }
    if (*f == '-') ++f;
    while (*f == '0') ++f;
    for (; (*f >= '0' && *f <= '9') || *f == '.' || *f == '*'; ++f)
      if (*f == '*') taken.words.push_back(Kind::INT);
    if (*f == 'l') ++f;
    switch (*f) {
      case '\0':
        return taken;
      case 'p':
        taken.words.push_back(Kind::PTR);
        break;
      case 's':
        taken.words.push_back(Kind::STR);
        break;
      case 'f':
        ++taken.doubles;
        break;
      case 'd': case 'u': case 'x': case 'X': case 'c':
        taken.words.push_back(Kind::INT);
        break;
      default:
        break;
    }
    ++f;
  }
  return taken;
}

std::string received;

int record(char c) {
  received += c;
  return 1;
}

void check_buffer(const std::vector<char> &bytes, int length, int count) {
  const char *buf = bytes.data() + GUARD;
  const size_t capacity = length > 2 ? static_cast<size_t>(length) - 2 : 0;
  const size_t stored = std::min(static_cast<size_t>(count), capacity);
  check(std::memcmp(buf, received.data(), stored) == 0, "stored text is the start of the output");
  check(stored == 0 || buf[stored] == '\0', "stored text is NUL-terminated");
  const size_t written_end = GUARD + stored + (stored > 0 ? 1 : 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i < GUARD || i >= written_end) check(bytes[i] == FILL, "bytes beyond the text untouched");
}

void fuzz_format(FuzzedDataProvider &data) {
  const std::string format = data.ConsumeRandomLengthString(512);
  const std::string strings[2] = {data.ConsumeRandomLengthString(64), data.ConsumeRandomLengthString(64)};
  const int length = data.ConsumeIntegralInRange<int>(-3, 300);

  const Taken taken = arguments_of(format.c_str());
  if (taken.words.size() > WORD_ARGS || taken.doubles > DOUBLE_ARGS) return;
  uintptr_t w[WORD_ARGS] = {};
  for (size_t i = 0; i < taken.words.size(); ++i) {
    const auto word = data.ConsumeIntegral<uint32_t>();
    switch (taken.words[i]) {
      case Kind::INT:
        w[i] = static_cast<uintptr_t>(static_cast<int32_t>(word));
        break;
      case Kind::PTR:
        w[i] = static_cast<uintptr_t>(word) << (word & 32);
        break;
      case Kind::STR:
        w[i] = word % 3 == 2 ? 0 : reinterpret_cast<uintptr_t>(strings[word % 3].c_str());
        break;
    }
  }
  double d[DOUBLE_ARGS] = {};
  for (double &x : d) {
    const auto bits = data.ConsumeIntegral<uint64_t>();
    std::memcpy(&x, &bits, sizeof x);
  }

  received.clear();
  const int produced = func_printf(record, format.c_str(), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8],
                                   w[9], w[10], w[11], d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  check(produced >= 0 && static_cast<size_t>(produced) == received.size(), "count is every character");
  check(received.find('\0') == std::string::npos, "no NUL is produced");

  std::vector<char> bytes(GUARD + static_cast<size_t>(std::max(length, 0)) + GUARD, FILL);
  const int count = nsprintf(bytes.data() + GUARD, length, format.c_str(), w[0], w[1], w[2], w[3], w[4], w[5],
                             w[6], w[7], w[8], w[9], w[10], w[11], d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  check(count == produced, "nsprintf counts as the sink does");
  check_buffer(bytes, length, count);

  char text[FMT_DBL_TEXT_MAX + 1];
  for (const double x : d) {
    const unsigned len = dbl2stri(text, x, static_cast<unsigned>(length));
    check(len <= FMT_DBL_TEXT_MAX && len == std::strlen(text), "dbl2stri stays within its text size");
  }
  const double r = small_fmodf(d[0], d[1]);
  const double f = std::fabs(d[0]);
  const double div = std::fabs(d[1]);
  if (f > div && div != 0.0 && !std::isinf(f)) check(r > 0.0 && r <= div, "small_fmodf lies in 0 .. |div|");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  fuzz_format(data);
  return 0;
}
