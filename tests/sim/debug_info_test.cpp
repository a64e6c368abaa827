// The image's debug information as the board reads it: the motor record's
// layout against the symbol table, arrays of arrays, typed and range-checked
// values, and what a wrong name is told.
#include "Variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Each test gets a board of its own, so values written by one do not reach another. The reference
// from debug() is into that board's image.
class DebugInfo : public ::testing::Test {
protected:
    const sim::DebugInfo& debug() { return board.image().debug(); }
    sim::Board board{ROTORFW_ELF};
};

TEST_F(DebugInfo, TheMotorRecordsLayoutAgreesWithTheSymbolTable)
{
    sim::Variable motor = sim::variable(board, "Motor");
    // Address and size come from two separate records of the image, the debug information and the
    // symbol table, and must agree.
    EXPECT_EQ(motor.address, board.address("Motor"));
    const sim::DebugType& t = debug().type(motor.type);
    ASSERT_EQ(t.kind, sim::DebugType::Struct);
    EXPECT_EQ(t.size, board.image().symbol("Motor").size);
    // Each unit that includes the header describes the record again, the same way.
    ASSERT_TRUE(debug().namedType("_MOTORstr"));
    const sim::DebugType& named = debug().type(*debug().namedType("_MOTORstr"));
    // An assertion rather than an expectation, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(named.members.size(), t.members.size());
    for (size_t i = 0; i < t.members.size(); ++i)
        EXPECT_EQ(named.members[i].name + "@" + std::to_string(named.members[i].offset),
                  t.members[i].name + "@" + std::to_string(t.members[i].offset));
    // Tracks the end of the previous member. A gap before the next one or after the last is
    // allowed as padding; an overlap is not.
    uint32_t end = 0;
    for (const auto& m : t.members) {
        EXPECT_GE(m.offset, end) << m.name << ": members in declaration order, none overlapping";
        end = m.offset + debug().type(m.type).size;
    }
    EXPECT_LE(end, t.size);
    EXPECT_EQ(debug().describe(sim::variable(board, "Motor.HALstate").type), "uint32_t[2]");
    // An element's address is the array's plus index times element size, here 1 times 4.
    EXPECT_EQ(sim::variable(board, "Motor.HALstate[1]").address, sim::variable(board, "Motor.HALstate").address + 4);
    EXPECT_EQ(debug().describe(sim::variable(board, "Motor.Direction").type), "rotation");
}

TEST_F(DebugInfo, ArraysOfArraysIndexRowByRow)
{
    sim::Variable table = sim::variable(board, "CMT_tbl");
    EXPECT_EQ(debug().describe(table.type), "uint8_t[2][8]");
    // A row is 8 bytes, so [1][3] lies 1 * 8 + 3 = 11 bytes into the table.
    EXPECT_EQ(sim::variable(board, "CMT_tbl[1][3]").address, table.address + 8 + 3);
    // One index on a two-dimensional array leaves a whole row, itself an array.
    EXPECT_EQ(debug().describe(sim::variable(board, "CMT_tbl[1]").type), "uint8_t[8]");
    // The refusal comes from encoding the value, before any write is tried.
    EXPECT_THROW(sim::encodeValue(debug(), sim::variable(board, "CMT_tbl[1][3]"), "1"), sim::ValueError)
        << "a table in flash";
}

TEST_F(DebugInfo, ValuesAreTypedAndRangeChecked)
{
    // A null error means that the text must be accepted and read back as stored; otherwise the
    // message must match exactly and stored is not looked at. Limits come in pairs, such as 255
    // accepted and 256 refused for uint8_t.
    struct Case {
        const char* path;
        const char* text;
        int64_t stored;      // read back
        const char* error;   // or the message
    } cases[] = {
        {"Motor.Enable", "255", 255, nullptr},
        {"Motor.Enable", "256", 0, "Motor.Enable (uint8_t): 256 is out of its range 0 to 255"},
        {"Motor.Enable", "-1", 0, "Motor.Enable (uint8_t): -1 is out of its range 0 to 255"},
        {"Motor.Kp", "-2147483648", -2147483648LL, nullptr},
        {"Motor.Kp", "2147483648", 0, "Motor.Kp (int32_t): 2147483648 is out of its range -2147483648 to 2147483647"},
        {"Motor.sp", "0x10", 16, nullptr},
        {"Motor.sp", "1.5", 0, "Motor.sp (uint32_t): '1.5' is not a whole number"},
        {"Motor.Direction", "CCW", 0, nullptr},
        {"Motor.Direction", "CW", 1, nullptr},
        {"Motor.Direction", "sideways", 0, "Motor.Direction (rotation): 'sideways' is not a whole number nor one of its enumerators"},
        {"Motor.err[2]", "-5", -5, nullptr},
        {"Motor.Current[2]", "65535", 65535, nullptr},
        {"Motor", "1", 0, "Motor is a _MOTORstr, not a single value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " = " + c.text);
        // Looked up outside the try, so a wrong path is not taken for a refused value.
        sim::Variable v = sim::variable(board, c.path);
        try {
            // Encoding comes first and throws on bad text, so a refused value never reaches the
            // board's memory.
            sim::writeValue(board, v, sim::encodeValue(debug(), v, c.text));
            // Reached only when the value was accepted, so a case that expected an error fails
            // here.
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(sim::readInteger(board, c.path), c.stored);
        } catch (const sim::ValueError& e) {
            // Stops at an unexpected error, with its text, before the null pointer could be
            // compared as a string.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // The way back from encoding: the stored 1 is shown by its enumerator's name.
    EXPECT_EQ(sim::formatValue(debug(), sim::variable(board, "Motor.Direction"), 1), "CW");
}

TEST_F(DebugInfo, AWrongNameSaysWhichPartIsWrong)
{
    // Each message begins with the image's path, since the lookup failed in that image.
    const std::string image = std::string(ROTORFW_ELF) + ": ";
    // A message quotes the path as far as it could be followed, then the part that failed. A near
    // name is suggested, as Motor for Motr, but speed resembles no field and gets no suggestion.
    struct Case {
        const char* path;
        std::string message;
    } cases[] = {
        {"Motr", image + "no global variable 'Motr' in the debug information: did you mean 'Motor'?"},
        {"Motor.rpm", image + "'Motor' (_MOTORstr) has no field 'rpm': did you mean 'Motor.RPM'?"},
        {"Motor.speed", image + "'Motor' (_MOTORstr) has no field 'speed'"},
        {"Motor.HALstate[2]", image + "'Motor.HALstate' has 2 elements, so no [2]"},
        {"Motor.Kp[0]", image + "'Motor.Kp' (int32_t) is no array"},
        {"Motor.Kp.x", image + "'Motor.Kp' (int32_t) has no fields, so no 'x'"},
        {"Motor..Kp", image + "bad name 'Motor..Kp'"},
        {"Motor.HALstate[x]", image + "bad index in 'Motor.HALstate[x]'"},
    };
    for (const Case& c : cases) {
        try {
            sim::variable(board, c.path);
            // A lookup that succeeds throws nothing, and without this line the case would pass
            // unnoticed.
            ADD_FAILURE() << "found " << c.path;
        } catch (const sim::LoadError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    sim::Board probe{PROBE_ELF};
    // Unlike sim::variable(), find() answers a missing name with an empty result instead of
    // throwing.
    EXPECT_FALSE(probe.image().debug().find("Motor"));
}

}  // namespace

// The sources, read when asked for: a handler's function record and the line
// table agree with the symbol table and with the source file's text.
TEST(DebugSources, AHandlersFunctionAndLinesAreWhereItsSourceSaysAndSymbolTableHasIt)
{
    EXPECT_TRUE(sim::Image::load(ROTORFW_ELF).debug().lines().empty()) << "not read unless asked for";
    // The flag asks for the sources. The image is kept in a variable because debug refers into it.
    sim::Image image = sim::Image::load(ROTORFW_ELF, true);
    const sim::DebugInfo& debug = image.debug();
    sim::Symbol handler = image.symbol("PIOINT2_IRQHandler");
    auto f = std::find_if(debug.functions().begin(), debug.functions().end(),
                          [](const sim::SourceFunction& x) { return x.name == "PIOINT2_IRQHandler"; });
    // Asserted before f is used, as the end iterator must not be dereferenced.
    ASSERT_NE(f, debug.functions().end());
    EXPECT_EQ(f->from, handler.address);
    // The end is exclusive: the first address after the function.
    EXPECT_EQ(f->to, handler.address + handler.size);
    // Functions and line ranges name their file by its index in sourceFiles(), and at() throws if
    // that is out of range.
    EXPECT_EQ(debug.sourceFiles().at(f->file), std::string(SOURCE_DIR) + "/src/hall_entry.cpp");
    std::ifstream source(std::string(SOURCE_DIR) + "/src/hall_entry.cpp");
    std::string text;
    // Lines count from 1, so reading as many as the line number leaves the function's own line in
    // text. If the file cannot be opened, text stays empty and the check fails.
    for (uint32_t n = 1; n <= f->line; ++n)
        std::getline(source, text);
    EXPECT_NE(text.find("PIOINT2_IRQHandler"), std::string::npos) << text;
    auto at = std::find_if(debug.lines().begin(), debug.lines().end(),
                           [&](const sim::LineRange& r) { return r.from <= handler.address && handler.address < r.to; });
    ASSERT_NE(at, debug.lines().end());
    EXPECT_EQ(at->file, f->file);
    // Holds the table to ascending start addresses.
    EXPECT_TRUE(std::is_sorted(debug.lines().begin(), debug.lines().end(),
                               [](const sim::LineRange& a, const sim::LineRange& b) { return a.from < b.from; }));
}
