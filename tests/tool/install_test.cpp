// An installable tool: cmake --install puts rotorsim and its image where a
// user runs them by name, and the installed rotorsim finds its image beside
// it; --version names the build; bash completes the options --help lists.
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace tooltest;

TEST(Install, TheInstalledRotorsimRunsTheImageInstalledBesideIt)
{
    fs::path dir = scratch("install"), prefix = dir / "prefix";
    Outcome installed = shell("cmake --install " BUILD_DIR " --prefix " + prefix.string(), dir);
    ASSERT_EQ(installed.status, 0) << installed.err;
    for (const char* file : {"bin/rotorsim", "share/rotorsim/rotorfw.elf", "share/rotorsim/scenarios/demo.scn",
                             "share/bash-completion/completions/rotorsim"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    // By name, from another folder, with the build's image out of its reach.
    Outcome o = shell("cd " + dir.string() + " && PATH=" + (prefix / "bin").string() +
                          ":/usr/bin:/bin rotorsim --cache " + cacheDir() + " --from-boot --until 19.6 --brief --quiet --out run",
                      dir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(read(dir / "run" / "summary.txt").find("image:              " + (prefix / "share/rotorsim/rotorfw.elf").string()),
              std::string::npos);
}

TEST(Install, VersionNamesTheBuild)
{
    fs::path dir = scratch("version");
    Outcome o = shell(std::string(ROTORSIM) + " --version", dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::regex_match(o.out, std::regex("rotorsim [0-9a-z.-]+ \\([A-Za-z]+ build; the tree as git described "
                                                   "it when rotorsim was built\\)\n")))
        << o.out;
}

TEST(Install, BashCompletesTheOptionsOfEachMode)
{
    fs::path dir = scratch("completion");
    struct Case {
        std::string words, completions;
    } cases[] = {
        {"--pa", "--pace"},
        {"--fr", "--from-boot --from-reset"},
        {"sweep --gr", "--grid"},
        {"campaign --mi", "--minimise"},
        {"camp", "campaign"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Outcome o = shell("cd " + dir.string() + " && bash -c 'source " SOURCE_DIR "/scripts/rotorsim.bash-completion; COMP_WORDS=(" ROTORSIM " " +
                              c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _rotorsim; echo ${COMPREPLY[*]}'",
                          dir);
        EXPECT_EQ(o.out, c.completions + "\n") << o.err;
    }
}

}  // namespace
