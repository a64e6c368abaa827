// fmtlib: a compact printf-style formatter for small targets.
//
// Conversions %d %u %x %X %p %c %s %f with '-', '0', width, '*' and a
// precision for %f; output goes one character at a time to a sink, for
// example the bounded-buffer sink behind nsprintf. No heap, no locale, no
// exponent or %g forms, no precision for strings or integers.
//
// Rules that differ from the C library's printf:
// - '0' pads strings and characters too, and with '-' the zeros go after
//   the text; for %f the zeros go in front of the sign ("%07.2f" of -3.14159
//   gives "00-3.14").
// - A precision set by '.' stays in force for the later %f of the same call;
//   it starts at 0, and with precision 0 %f truncates instead of rounding.
// - %p always prints "0x" and eight upper-case digits (zero-filled; with
//   '-' the zeros go behind them); the width is ignored. On a host whose
//   pointers are wider, any bits above the low 32 are printed in front.
// - '*' takes the width from an int argument, also after the '.'; a
//   negative width means no padding.
// - An unknown conversion (also "%-%", "%5%", the second 'l' of "%ll") is
//   echoed as '%' and the character, and takes no argument. A format ending
//   inside a conversion ends the output there.
//
// Every result counts every character produced, including the "0x" of %p
// and the two echoed characters of an unknown conversion; characters that
// a full bounded buffer drops are still counted.
//
// Arguments outside the documented ranges never overrun a buffer or hang:
// - A field width above FMT_WIDTH_MAX is taken as FMT_WIDTH_MAX.
// - printi with a base outside 8 to 36 prints in base 10.
// - %f (dbl2stri) with a precision above FMT_PRECISION_MAX uses
//   FMT_PRECISION_MAX. An integer part below 2^64 is printed with all its
//   digits; a larger magnitude is printed as one digit, the precision's
//   places and a decimal exponent ("1.50e+20"). Infinities print as "inf"
//   or "-inf", NaN as "nan"; the precision is not used for them.
// - small_fmodf returns NaN for a zero divisor with a non-zero f and for an
//   infinite f with a finite divisor (the remainder does not exist).

#ifndef FMTLIB_H
#define FMTLIB_H

#include <cstdarg>

inline constexpr int PAD_RIGHT = 1;  // text left-aligned, padding after it
inline constexpr int PAD_ZERO = 2;   // pad with '0' instead of ' '

inline constexpr int FMT_WIDTH_MAX = 1024;
inline constexpr unsigned FMT_PRECISION_MAX = 8;
// Longest text of dbl2stri, without its NUL: sign, 20 digits, point, 8 places.
inline constexpr unsigned FMT_DBL_TEXT_MAX = 30;

extern "C" {

// A character sink; the library ignores its result.
typedef int (*fp_printf_write_func)(char c);

// Writes string padded to width; returns the number of characters written.
int prints(const fp_printf_write_func printf_write, const char *string, int width, int pad);
// Writes i in base b; sg != 0 makes base 10 signed; letbase is the digit for 10.
int printi(const fp_printf_write_func printf_write, int i, int b, int sg, int width, int pad,
           int letbase);

// The bounded-buffer sink: one for the whole program. It stores at most
// buffer_length - 2 characters, each followed by a NUL, and never writes
// the buffer's last byte.
void nsprintf_write_init(char *buffer, int buffer_length);
int nsprintf_write(char c);

int printf_format_float(const fp_printf_write_func printf_write, const char *format, va_list varg);
int func_printf_float(const fp_printf_write_func printf_write, const char *format, ...);
int nsprintf(char *buffer, int buffer_length, const char *format, ...);
// Fixed-point text of dbl with dec_digits places into outbfr, which needs
// FMT_DBL_TEXT_MAX + 1 bytes; a null outbfr uses one shared static buffer.
// Returns the length of the text.
unsigned int dbl2stri(char *outbfr, double dbl, unsigned int dec_digits);

int small_strlen(const char *str);
// Reversed sign: str2's byte minus str1's at the first difference.
int small_strcmp(const char *str1, const char *str2);
// As small_strcmp, ignoring ASCII case for where to stop; the result uses
// the bytes as stored.
int small_stricmp(const char *str1, const char *str2);
// Cuts str at its first carriage return, line feed, tab or space.
void small_strim(char *str);
// Value of the leading hexadecimal digits; no prefix, sign or blanks.
unsigned long gethex(const char *s);
// |f| reduced by multiples of |div| into 0 .. |div|: an exact multiple gives
// |div|, not 0. The result is exact and the work grows with log(|f| / |div|).
double small_fmodf(double f, double div);

}  // extern "C"

inline constexpr auto &func_printf = func_printf_float;
inline constexpr auto &printf_format = printf_format_float;

#endif
