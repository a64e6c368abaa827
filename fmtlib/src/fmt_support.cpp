// Output sinks and the padded string and integer writers under the format
// interpreter.

#include <cstdint>

#include "fmt_digits.h"
#include "fmtlib.h"

namespace {

// Eleven places hold a 32-bit value with its sign in base 8 and up.
constexpr int PRINT_BUF_LEN = 12;

char *nsprintf_buffer = nullptr;
int nsprintf_buffer_length = 0;
int nsprintf_buffer_index = 0;

int put_repeated(const fp_printf_write_func printf_write, char c, int count) {
  for (int i = 0; i < count; ++i) printf_write(c);
  return count > 0 ? count : 0;
}

}  // namespace

int prints(const fp_printf_write_func printf_write, const char *string, int width, int pad) {
  char padchar = ' ';
  if (width > 0) {
    const int len = small_strlen(string);
    width = len >= width ? 0 : fmt_detail::clamp_width(width) - len;
    if (pad & PAD_ZERO) padchar = '0';
  }
  int pc = 0;
  if (!(pad & PAD_RIGHT)) {
    pc += put_repeated(printf_write, padchar, width);
    width = 0;
  }
  for (const char *s = string; *s != '\0'; ++s, ++pc) printf_write(*s);
  return pc + put_repeated(printf_write, padchar, width);
}

int printi(const fp_printf_write_func printf_write, int i, int b, int sg, int width, int pad,
           int letbase) {
  if (b < 8 || b > 36) b = 10;
  const bool neg = sg != 0 && b == 10 && i < 0;
  uint32_t u = static_cast<uint32_t>(i);
  if (neg) u = 0u - u;

  char print_buf[PRINT_BUF_LEN];
  print_buf[PRINT_BUF_LEN - 1] = '\0';
  char *s = fmt_detail::digits_before(print_buf + PRINT_BUF_LEN - 1, u, static_cast<unsigned>(b),
                                      letbase);
  int pc = 0;
  if (neg) {
    // Zero padding goes between the sign and the digits, spaces before the sign.
    if (width > 0 && (pad & PAD_ZERO)) {
      printf_write('-');
      pc = 1;
      --width;
    } else {
      *--s = '-';
    }
  }
  return pc + prints(printf_write, s, width, pad);
}

void nsprintf_write_init(char *buffer, int buffer_length) {
  nsprintf_buffer = buffer;
  nsprintf_buffer_length = buffer_length;
  nsprintf_buffer_index = 0;
}

int nsprintf_write(char c) {
  // Written as index + 2 < length so that no length can overflow the test.
  if (nsprintf_buffer_index + 2 >= nsprintf_buffer_length) return 0;
  nsprintf_buffer[nsprintf_buffer_index++] = c;
  nsprintf_buffer[nsprintf_buffer_index] = '\0';
  return 1;
}
