// The table of format cases run again on the Cortex-M0 build of fmtlib,
// inside the virtual board: the probe image's nsprintf gets its arguments as
// a caller on the target would pass them.

#include <cstdint>

#include "format_cases.h"
#include "target_call.h"
#include "test_helpers.h"

namespace {

TEST(TargetFormatCases, NsprintfStoresTheTextAndReturnsTheCount) {
  sim::Board board(FMTLIB_PROBE_ELF);
  ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
  fmt_target::CallWords words(board);
  for (const fmt_cases::Case &c : fmt_cases::CASES) {
    SCOPED_TRACE(std::string("format \"") + c.format + "\"");
    GuardedBuffer buf(c.buffer_length);
    ASSERT_LE(buf.guarded_size(), fmt_target::STRINGS_AT);
    board.writeBytes(words.scratch(), buf.guarded(), buf.guarded_size());
    const uint32_t count = board.call("nsprintf", words.of(c, words.scratch() + GuardedBuffer::GUARD));
    board.readBytes(words.scratch(), buf.guarded(), buf.guarded_size());
    EXPECT_EQ(static_cast<int32_t>(count), c.count);
    EXPECT_TRUE(buf.holds(c.expected));
  }
  EXPECT_TRUE(board.diagnostics().reports().empty()) << board.diagnostics().reports().front().text;
}

}  // namespace
