// String and number utilities: length, comparisons, blank cutting,
// hexadecimal parsing and a floating-point remainder. Bytes are compared as
// unsigned whatever the signedness of char.

#include <cstdint>
#include <limits>

#include "fmtlib.h"

namespace {

unsigned byte(char c) { return static_cast<unsigned char>(c); }

unsigned fold_case(char c) {
  const unsigned b = byte(c);
  return b >= 'A' && b <= 'Z' ? b + 0x20 : b;
}

bool is_blank(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

int hex_digit(char c) {
  const unsigned b = byte(c);
  if (b >= '0' && b <= '9') return static_cast<int>(b - '0');
  if (b >= 'a' && b <= 'f') return static_cast<int>(b - 'a' + 10);
  if (b >= 'A' && b <= 'F') return static_cast<int>(b - 'A' + 10);
  return -1;
}

int byte_difference(const char *str1, const char *str2) {
  return static_cast<int>(byte(*str2)) - static_cast<int>(byte(*str1));
}

double magnitude(double x) { return x < 0.0 ? -x : x; }

}  // namespace

int small_strlen(const char *str) {
  int len = 0;
  while (str[len] != '\0') ++len;
  return len;
}

int small_strcmp(const char *str1, const char *str2) {
  for (; *str1 != '\0' && *str2 != '\0' && *str1 == *str2; ++str1, ++str2) {
  }
  return byte_difference(str1, str2);
}

int small_stricmp(const char *str1, const char *str2) {
  for (; *str1 != '\0' && *str2 != '\0' && fold_case(*str1) == fold_case(*str2); ++str1, ++str2) {
  }
  return byte_difference(str1, str2);
}

void small_strim(char *str) {
  for (char *p = str + small_strlen(str); p != str;) {
    --p;
    if (is_blank(*p)) *p = '\0';
  }
}

unsigned long gethex(const char *s) {
  uint32_t value = 0;
  for (int digit; (digit = hex_digit(*s)) >= 0; ++s) value = (value << 4) | static_cast<uint32_t>(digit);
  return value;
}

// Subtracting div * 2^k from the largest k down keeps every subtraction
// exact and bounds the work by the exponent range, where subtracting div
// alone would take |f| / |div| steps or never end.
double small_fmodf(double f, double div) {
  f = magnitude(f);
  const double d = magnitude(div);
  if (!(f > d)) return f;
  if (d == 0.0 || f > std::numeric_limits<double>::max()) return std::numeric_limits<double>::quiet_NaN();

  double step = d;
  while (step <= f * 0.5) step *= 2.0;
  for (;; step *= 0.5) {
    if (f > step) f -= step;
    if (step == d) return f;
  }
}
