// The format interpreter, its variadic front ends and the fixed-point text
// of a double behind %f.

#include <cstdint>
#include <limits>

#include "fmt_digits.h"
#include "fmtlib.h"

namespace {

constexpr int FLOAT_BUF_LEN = 81;
constexpr int DIGIT_BUF_LEN = 40;
static_assert(FMT_DBL_TEXT_MAX < FLOAT_BUF_LEN);

// Integer parts below this fit uint64_t.
constexpr double TWO_POW_64 = 18446744073709551616.0;

struct Fixed {
  uint64_t whole;
  uint32_t decimal;
};

uint32_t power_of_ten(unsigned exponent) {
  uint32_t p = 1;
  while (exponent-- > 0) p *= 10;
  return p;
}

// Fraction scaled to one place more than asked, truncated, then rounded
// half up at the last place; no rounding at all for zero places.
Fixed split_fixed(double dbl, unsigned dec_digits) {
  Fixed v{static_cast<uint64_t>(dbl), 0};
  if (dec_digits == 0) return v;
  const uint32_t mult = power_of_ten(dec_digits + 1);
  v.decimal = (static_cast<uint32_t>((dbl - static_cast<double>(v.whole)) * mult) + 5) / 10;
  if (v.decimal >= mult / 10) {
    ++v.whole;
    v.decimal = 0;
  }
  return v;
}

char *put_text(char *out, const char *text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

char *put_decimal(char *out, uint64_t value, unsigned min_digits) {
  char tbfr[DIGIT_BUF_LEN];
  char *const end = tbfr + DIGIT_BUF_LEN;
  // 32-bit division is far cheaper on the target, and most values fit.
  char *s = value > UINT32_MAX ? fmt_detail::digits_before(end, value, 10, 'a')
                               : fmt_detail::digits_before(end, static_cast<uint32_t>(value), 10, 'a');
  while (end - s < static_cast<long>(min_digits)) *--s = '0';
  while (s != end) *out++ = *s++;
  return out;
}

char *put_fixed(char *out, Fixed v, unsigned dec_digits) {
  out = put_decimal(out, v.whole, 1);
  if (dec_digits == 0) return out;
  *out++ = '.';
  return put_decimal(out, v.decimal, dec_digits);
}

// Magnitudes whose integer part does not fit 64 bits would need up to 309
// digits; they get one digit, the places and a decimal exponent instead.
char *put_scaled(char *out, double dbl, unsigned dec_digits) {
  unsigned exponent = 0;
  for (; dbl >= 10.0; ++exponent) dbl /= 10.0;
  Fixed v = split_fixed(dbl, dec_digits);
  if (v.whole == 10) {
    v.whole = 1;
    ++exponent;
  }
  out = put_text(put_fixed(out, v, dec_digits), "e+");
  return put_decimal(out, exponent, 2);
}

char *put_magnitude(char *out, double dbl, unsigned dec_digits) {
  if (dbl != dbl) return put_text(out, "nan");
  if (dbl > std::numeric_limits<double>::max()) return put_text(out, "inf");
  if (dbl >= TWO_POW_64) return put_scaled(out, dbl, dec_digits);
  return put_fixed(out, split_fixed(dbl, dec_digits), dec_digits);
}

struct Args {
  va_list list;
};

struct Field {
  int pad;
  int width;
};

int put_two(const fp_printf_write_func printf_write, char a, char b) {
  printf_write(a);
  printf_write(b);
  return 2;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int append_digit(int value, char digit) { return fmt_detail::clamp_width(value * 10 + (digit - '0')); }

// Reads flags, width and precision; returns the position of the conversion
// character (the NUL if the format ends first).
const char *parse_field(const char *f, Field &field, unsigned &dec_width, Args &args) {
  field.pad = 0;
  if (*f == '-') {
    field.pad = PAD_RIGHT;
    ++f;
  }
  for (; *f == '0'; ++f) field.pad |= PAD_ZERO;
  field.width = 0;
  bool post_decimal = false;
  for (;; ++f) {
    if (*f == '*') {
      field.width = fmt_detail::clamp_width(va_arg(args.list, int));
    } else if (*f == '.') {
      dec_width = 0;
      post_decimal = true;
    } else if (!is_digit(*f)) {
      break;
    } else if (post_decimal) {
      dec_width = static_cast<unsigned>(append_digit(static_cast<int>(dec_width), *f));
    } else {
      field.width = append_digit(field.width, *f);
    }
  }
  if (*f == 'l') ++f;
  return f;
}

int print_pointer(const fp_printf_write_func printf_write, const void *pointer, int pad) {
  const uint64_t value = reinterpret_cast<uintptr_t>(pointer);
  int pc = put_two(printf_write, '0', 'x');
  if (const auto high = static_cast<uint32_t>(value >> 32); high != 0)
    pc += printi(printf_write, static_cast<int>(high), 16, 0, 0, 0, 'A');
  return pc + printi(printf_write, static_cast<int>(static_cast<uint32_t>(value)), 16, 0, 8,
                     pad | PAD_ZERO, 'A');
}

int print_float(const fp_printf_write_func printf_write, double value, unsigned dec_width,
                const Field &field) {
  char bfr[FLOAT_BUF_LEN];
  dbl2stri(bfr, value, dec_width);
  return prints(printf_write, bfr, field.width, field.pad);
}

int convert(const fp_printf_write_func printf_write, char conversion, const Field &field,
            unsigned dec_width, Args &args) {
  switch (conversion) {
    case 'd':
      return printi(printf_write, va_arg(args.list, int), 10, 1, field.width, field.pad, 'a');
    case 'u':
      return printi(printf_write, va_arg(args.list, int), 10, 0, field.width, field.pad, 'a');
    case 'x':
      return printi(printf_write, va_arg(args.list, int), 16, 0, field.width, field.pad, 'a');
    case 'X':
      return printi(printf_write, va_arg(args.list, int), 16, 0, field.width, field.pad, 'A');
    case 'p':
      return print_pointer(printf_write, va_arg(args.list, const void *), field.pad);
    case 'c': {
      const char scr[2] = {static_cast<char>(va_arg(args.list, int)), '\0'};
      return prints(printf_write, scr, field.width, field.pad);
    }
    case 's': {
      const char *string = va_arg(args.list, const char *);
      return prints(printf_write, string != nullptr ? string : "(null)", field.width, field.pad);
    }
    case 'f':
      return print_float(printf_write, va_arg(args.list, double), dec_width, field);
    default:
      return put_two(printf_write, '%', conversion);
  }
}

}  // namespace

unsigned int dbl2stri(char *outbfr, double dbl, unsigned int dec_digits) {
  static char local_bfr[FLOAT_BUF_LEN];
  char *const start = outbfr != nullptr ? outbfr : local_bfr;
  char *out = start;
  // Negative zero is not below zero and gets no sign.
  if (dbl < 0.0) {
    *out++ = '-';
    dbl = -dbl;
  }
  if (dec_digits > FMT_PRECISION_MAX) dec_digits = FMT_PRECISION_MAX;
  *put_magnitude(out, dbl, dec_digits) = '\0';
  return static_cast<unsigned>(small_strlen(start));
}

int printf_format_float(const fp_printf_write_func printf_write, const char *format, va_list varg) {
  // A copy, because a va_list parameter cannot be passed on by reference
  // on every ABI.
  Args args;
  va_copy(args.list, varg);
  unsigned dec_width = 0;
  // Unsigned, so that even an absurdly long output cannot overflow the count.
  unsigned pc = 0;
  for (const char *f = format; *f != '\0'; ++f) {
    // A plain character, or the second of a doubled percent sign.
    if (*f != '%' || *++f == '%') {
      printf_write(*f);
      ++pc;
      continue;
    }
    Field field;
    f = parse_field(f, field, dec_width, args);
    if (*f == '\0') break;
    pc += static_cast<unsigned>(convert(printf_write, *f, field, dec_width, args));
  }
  va_end(args.list);
  return static_cast<int>(pc);
}

int func_printf_float(const fp_printf_write_func printf_write, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int pc = printf_format_float(printf_write, format, args);
  va_end(args);
  return pc;
}

int nsprintf(char *buffer, int buffer_length, const char *format, ...) {
  nsprintf_write_init(buffer, buffer_length);
  va_list args;
  va_start(args, format);
  const int pc = printf_format_float(nsprintf_write, format, args);
  va_end(args);
  return pc;
}
