// "Did you mean": a misspelt option, key, action, fault, limit, global or field
// is refused with the name that was likely meant; `center` is the centre key.
#include "tool_fixture.h"

#include "platform/Nearest.h"
#include "tool/Scenario.h"

#include <gtest/gtest.h>

namespace {

using namespace tooltest;

// The pairs pin the threshold from both sides: 'centr' is one letter short of 'centre' and gets a
// guess, while '--gdbport' is four letters away from '--gdb', more than a third of its nine, and
// gets none.
TEST(Hints, TheNearestNameWithinAThirdOfItsLength)
{
    struct Case {
        std::string typed;
        std::vector<std::string> names;
        // Empty where nearest must offer nothing, so a wrong guess fails the case just as a
        // missing one does.
        std::optional<std::string> meant;
    } cases[] = {
        {"kp", {"Ki", "Kp", "sp"}, "Kp"},               // a change of case is free
        {"centr", {"centre", "up"}, "centre"},
        {"--pase", {"--pace", "--image"}, "--pace"},
        {"setling", {"settling", "stall"}, "settling"},
        {"tapp", {"tap", "stall"}, "tap"},
        {"xyz", {"tap", "stall"}, std::nullopt},        // nothing near: no guess
        {"--gdbport", {"--gdb"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::nearest(c.typed, c.names), c.meant) << c.typed;
}

TEST(Hints, CenterIsTheCentreKey)
{
    // Tap, press with a bounce and release are each parsed, so the spelling is checked with every
    // verb listed here and not for one alone.
    for (const char* line : {"20 tap center", "20 press center bounce 3ms", "20 release center"})
        EXPECT_EQ(sim::tool::parseAction(line, "test").key, sim::tool::Key::Centre) << line;
}

TEST(Hints, EachMisspeltNameIsRefusedWithTheOneMeant)
{
    fs::path dir = scratch("hints");
    struct Case {
        // The arguments go to the shell as they stand, so an action with spaces carries its own
        // quotes. The message is only a part of the error output, which lets a case stop before
        // the full list of names.
        std::string args, message;
    } cases[] = {
        {"--pase 1", "rotorsim: unknown option '--pase': did you mean '--pace'? (see rotorsim --help)"},
        {"campaign --rusn 3", "rotorsim campaign: unknown option '--rusn': did you mean '--runs'? (see rotorsim campaign --help)"},
        {"--at '20s tap centr'", "rotorsim: --at: unknown key 'centr': did you mean 'centre'? (expected centre, up,"},
        {"--at '20s tapp up'", "rotorsim: --at: unknown action 'tapp': did you mean 'tap'? (expected press,"},
        {"--at '20s fault hal-a on'", "rotorsim: --at: unknown fault 'hal-a': did you mean 'hall-a'? (expected"},
        {"sweep x.scn --grid Motor.Kp=1,2 --figure setling", "rotorsim sweep: --figure: unknown figure 'setling': did "
                                                               "you mean 'settling'? (settling,"},
        {"--limit setling=3s", "rotorsim: --limit: unknown limit 'setling': did you mean 'settling'? (expected"},
        {"--set Motor.kp=3", "rotorsim: --set Motor.kp=3: " ROTORFW_ELF ": 'Motor' (_MOTORstr) has no field 'kp': "
                             "did you mean 'Motor.Kp'?"},
        {"--set Motr.Kp=3", "rotorsim: --set Motr.Kp=3: " ROTORFW_ELF ": no global variable 'Motr' in the debug "
                            "information: did you mean 'Motor'?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // --out comes last because a mode such as sweep or campaign has to be the first word after
        // the program.
        Outcome o = shell(std::string(ROTORSIM) + " " + c.args + " --out " + (dir / "out").string(), dir);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Exactly one newline: the refusal is a single line, with no usage text or second error
        // after it.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

}  // namespace
