// Helpers of the host tests: a sink that records what it is given, and a
// buffer with guard bytes on both sides for the bounded sink.

#ifndef FMTLIB_TEST_HELPERS_H
#define FMTLIB_TEST_HELPERS_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

inline std::string captured;

inline int capture(char c) {
  captured += c;
  return 1;
}

class GuardedBuffer {
 public:
  static constexpr int GUARD = 16;
  static constexpr char FILL = '\xA5';

  explicit GuardedBuffer(int length)
      : length_(length), bytes_(static_cast<size_t>(length > 0 ? length : 0) + 2 * GUARD, FILL) {}

  char *data() { return bytes_.data() + GUARD; }
  int length() const { return length_; }
  // The buffer with its guards, for a copy in another memory.
  char *guarded() { return bytes_.data(); }
  size_t guarded_size() const { return bytes_.size(); }

  // The buffer holds text and its NUL, and no other byte, guards included,
  // has been touched.
  testing::AssertionResult holds(const std::string &text) const {
    const char *data = bytes_.data() + GUARD;
    if (std::memcmp(data, text.data(), text.size()) != 0)
      return testing::AssertionFailure() << "stored \"" << std::string(data, text.size()) << "\", expected \""
                                         << text << "\"";
    const size_t end = text.empty() ? 0 : text.size() + 1;
    if (!text.empty() && data[text.size()] != '\0') return testing::AssertionFailure() << "no NUL after the text";
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const bool written = i >= GUARD && i < GUARD + end;
      if (!written && bytes_[i] != FILL)
        return testing::AssertionFailure() << "byte " << static_cast<long>(i) - GUARD << " was overwritten";
    }
    return testing::AssertionSuccess();
  }

 private:
  int length_;
  std::vector<char> bytes_;
};

#endif
