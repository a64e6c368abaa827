// Telemetry on the image: decimal conversion, the exact bytes of the report
// line for a motor record, and the start-up banner with the column header.
#include "Board.h"
#include "Variables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Telemetry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(board.runUntil("main", 0.1).reason, sim::Stop::Symbol);
        board.holdMainLine(true);
        board.call("UARTInit", {115200});
    }

    // Runs until the UART has sent everything.
    std::string sent()
    {
        board.runUntil([this] { return board.uart().transmitterIdle(); }, 0.1);
        return board.serial().text();
    }

    sim::Board board{ROTORFW_ELF};
};

TEST_F(Telemetry, Dec2AsciiWritesOnlyTheDigits)
{
    // The RAM above the data is idle here: a guarded scratch buffer.
    const uint32_t scratch = (board.address("_ebss") + 7) & ~7u;
    const uint32_t buffer = scratch + 8, size = scratch + 40;
    constexpr uint8_t kGuard = 0xEE;
    struct Case {
        uint32_t value;
        const char* digits;
    };
    // Large before small: no result depends on an earlier call's work area.
    for (Case c : {Case{4294967295u, "4294967295"}, Case{10, "10"}, Case{1000000000, "1000000000"}, Case{0, "0"},
                   Case{7, "7"}, Case{1500, "1500"}}) {
        SCOPED_TRACE(c.value);
        std::vector<uint8_t> guard(64, kGuard);
        board.writeBytes(scratch, guard.data(), guard.size());
        board.call("vDec2Ascii", {c.value, buffer, size});
        std::vector<uint8_t> after(64);
        board.readBytes(scratch, after.data(), after.size());
        const std::string digits(c.digits);
        EXPECT_EQ(after[40], digits.size());
        EXPECT_EQ(std::string(after.begin() + 8, after.begin() + 8 + digits.size()), digits);
        for (size_t i = 0; i < after.size(); ++i)
            if ((i < 8 || i >= 8 + digits.size()) && i != 40)
                EXPECT_EQ(after[i], kGuard) << "byte " << i;
    }
}

TEST_F(Telemetry, ReportLineBytes)
{
    // The record as the debug information lays it out, the size as the symbol table has it.
    ASSERT_EQ(board.image().debug().type(sim::variable(board, "Motor").type).size,
              board.image().symbol("Motor").size);
    struct Case {
        uint32_t rpm, mv;
        uint8_t enable, direction;
        std::string line;
    };
    const Case cases[] = {
        {1500, 812, 1, 1, "1500\t812\tEnabled\tCW\n\r"},
        {0, 0, 0, 0, "0\t0\tDisabled\tCCW\n\r"},
        {3000, 1620, 0, 2, "3000\t1620\tDisabled\tCW\n\r"},
        {5, 9, 255, 1, "5\t9\tEnabled\tCW\n\r"},
        {4294967295u, 4294967295u, 0, 0, "4294967295\t4294967295\tDisabled\tCCW\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        board.serial().clear();
        sim::writeInteger(board, "Motor.RPM", c.rpm);
        sim::writeInteger(board, "Motor.mv", c.mv);
        sim::writeInteger(board, "Motor.Enable", c.enable);
        // Direction is an enumeration; the report takes any value but 0 as CW.
        board.writeBytes(sim::variable(board, "Motor.Direction").address, &c.direction, 1);
        board.call("vCOMMS_send", {board.address("Motor")});
        EXPECT_EQ(sent(), c.line);
    }
    EXPECT_EQ(cases[0].line.size(), 21u);
    EXPECT_EQ(cases[1].line.size(), 18u);
    EXPECT_EQ(cases[4].line.size(), 36u);
}

TEST_F(Telemetry, BannerAndColumnHeader)
{
    const std::string border = "/" + std::string(46, '*') + "/";
    const std::string blank = "/*" + std::string(44, ' ') + "*/";
    const std::vector<std::string> lines = {
        "",
        border,
        blank,
        "/* BLDC Motor Control Demo Application on     */",
        "/* Quillmarsh Motor Control Board             */",
        "/* Date: 2011-02-14, rev A                    */",
        blank,
        border,
        "RPM\tMV\tActive\tDirection",
    };
    std::string expected;
    for (size_t i = 1; i < lines.size(); ++i)
        expected += "\n\r" + lines[i];
    expected += "\n\r";

    board.call("vCOMMS_sendBanner", {}, 0.1);
    const std::string text = sent();
    EXPECT_EQ(text.size(), 377u);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(board.serial().lines(), lines);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ(lines[i].size() + 2, 50u) << "banner line " << i;

    const auto& frames = board.serial().frames();
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].start, frames[i - 1].end) << "gap before byte " << i;
    EXPECT_EQ(board.serial().framingErrors(), 0u);
    std::printf("banner: %zu bytes in %.2f ms on the line\n", frames.size(),
                (frames.back().end - frames.front().start) * 1e3 / sim::Clock::kTicksPerSecond);
}

}  // namespace
