// Instructions per call of fmtlib's nsprintf and of newlib's snprintf on the
// virtual board, both built for the Cortex-M0 with the firmware's flags.
// Prints a table; the figures are measured, not checked. Each call is made
// once before it is counted, so newlib's one-time allocations for %f do not
// weigh on its figure.

#include <cinttypes>
#include <cstdio>
#include <string>

#include "format_cases.h"
#include "target_call.h"

namespace {

using fmt_cases::Case;
using fmt_cases::D;
using fmt_cases::I;
using fmt_cases::S;

const Case BENCH_CASES[] = {
    {"%d", {I(-123456)}, "", 0},
    {"%08X", {I(0xBEEF)}, "", 0},
    {"%s", {S("motor running")}, "", 0},
    {"%.2f", {D(3.14159)}, "", 0},
};

struct Measured {
  uint64_t instructions;
  std::string text;
};

class Formatter {
 public:
  Formatter(const char *elf, const char *function) : board_(elf), function_(function) {
    const sim::Stop stop = board_.runUntil("main", 0.1);
    if (stop.reason != sim::Stop::Symbol) throw std::runtime_error(std::string(elf) + ": did not reach main");
  }

  Measured measure(const Case &c) {
    fmt_target::CallWords words(board_);
    const std::vector<uint32_t> args = words.of(c, words.scratch());
    board_.call(function_, args);
    const uint64_t before = board_.instructions();
    board_.call(function_, args);
    const uint64_t used = board_.instructions() - before;
    char text[fmt_target::STRINGS_AT];
    board_.readBytes(words.scratch(), text, sizeof text);
    return {used, std::string(text)};
  }

 private:
  sim::Board board_;
  const char *function_;
};

}  // namespace

int main() {
  try {
    Formatter fmtlib(FMTLIB_PROBE_ELF, "nsprintf");
    Formatter newlib(NEWLIB_PROBE_ELF, "snprintf");
    std::printf("Instructions per call on the virtual board (Cortex-M0, -Os)\n");
    std::printf("%-8s %16s %16s   %s\n", "format", "fmtlib nsprintf", "newlib snprintf", "texts");
    for (const Case &c : BENCH_CASES) {
      const Measured f = fmtlib.measure(c);
      const Measured n = newlib.measure(c);
      std::printf("%-8s %16" PRIu64 " %16" PRIu64 "   \"%s\" / \"%s\"\n", c.format, f.instructions, n.instructions,
                  f.text.c_str(), n.text.c_str());
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "fmtlib_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
