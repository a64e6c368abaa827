// Calls a printf-style function of a formatter probe image on the virtual
// board with a case of the table: the format and the string arguments are
// copied into the image's scratch area, and the arguments are laid out in
// the words the AAPCS gives the variadic call
//   fn(char *buffer, int buffer_length, const char *format, ...)
// so that the target's own reading of its va_list is what gets tested.

#ifndef FMTLIB_TARGET_CALL_H
#define FMTLIB_TARGET_CALL_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "format_cases.h"

namespace fmt_target {

// The size of probe_scratch in tests/target/format_probe_main.cpp. The
// caller's buffer goes below STRINGS_AT, the copied strings above it.
constexpr uint32_t SCRATCH_SIZE = 512;
constexpr uint32_t STRINGS_AT = 128;

class CallWords {
 public:
  explicit CallWords(sim::Board &board) : board_(board), scratch_(board.address("probe_scratch")), free_(STRINGS_AT) {}

  uint32_t scratch() const { return scratch_; }

  std::vector<uint32_t> of(const fmt_cases::Case &c, uint32_t buffer) {
    free_ = STRINGS_AT;
    words_ = {buffer, static_cast<uint32_t>(c.buffer_length), text(c.format)};
    for (const fmt_cases::Arg &a : c.args) {
      switch (a.kind) {
        case fmt_cases::Arg::INT:
          words_.push_back(static_cast<uint32_t>(a.i));
          break;
        case fmt_cases::Arg::PTR:
          words_.push_back(static_cast<uint32_t>(a.p));
          break;
        case fmt_cases::Arg::STR:
          words_.push_back(a.s ? text(a.s) : 0);
          break;
        case fmt_cases::Arg::DBL:
          push_double(a.d);
          break;
        case fmt_cases::Arg::NONE:
          break;
      }
    }
    return words_;
  }

 private:
  // A double takes an even-odd pair of words, r2:r3 or an 8-byte aligned
  // stack slot, low word first; sim::Board::call puts words 4 on from an
  // 8-byte aligned stack pointer, so an even index is an aligned slot.
  void push_double(double d) {
    if (words_.size() % 2) words_.push_back(0);
    uint32_t halves[2];
    std::memcpy(halves, &d, sizeof d);
    words_.push_back(halves[0]);
    words_.push_back(halves[1]);
  }

  uint32_t text(const char *s) {
    const uint32_t size = static_cast<uint32_t>(std::strlen(s)) + 1;
    if (free_ + size > SCRATCH_SIZE) throw std::runtime_error(std::string("no scratch room for \"") + s + "\"");
    const uint32_t at = scratch_ + free_;
    board_.writeBytes(at, s, size);
    free_ += size;
    return at;
  }

  sim::Board &board_;
  uint32_t scratch_;
  uint32_t free_;
  std::vector<uint32_t> words_;
};

}  // namespace fmt_target

#endif
