// Digit generation shared by the integer writer and the %f conversion.

#ifndef FMT_DIGITS_H
#define FMT_DIGITS_H

#include "fmtlib.h"

namespace fmt_detail {

// Stores the digits of value in base, least significant first, backwards
// from end; returns the position of the most significant digit.
template <typename Unsigned>
char *digits_before(char *end, Unsigned value, unsigned base, int letbase) {
  do {
    const int t = static_cast<int>(value % base);
    *--end = static_cast<char>(t <= 9 ? '0' + t : letbase + t - 10);
    value /= base;
  } while (value != 0);
  return end;
}

inline int clamp_width(int width) {
  if (width > FMT_WIDTH_MAX) return FMT_WIDTH_MAX;
  return width < -FMT_WIDTH_MAX ? -FMT_WIDTH_MAX : width;
}

}  // namespace fmt_detail

#endif
