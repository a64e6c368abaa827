// rotorsim against hostile names and folders: no name the user gives runs a
// command; no file outside the run's folder is written and no planted link is
// followed; nothing is removed that rotorsim did not write; names are refused
// before the run, shown escaped; the boot cache is private.
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <set>

namespace {

using namespace tooltest;

// A command that would run leaves this file: $TRACE in its text needs no slash.
struct Trace {
    // Only works out the path and creates nothing, so a file found there later was made by a
    // command that ran.
    explicit Trace(const fs::path& dir) : file(dir / "trace") {}
    // The trailing space makes this a prefix for a shell command: the variable is set for that one
    // process and what it starts. The path is not quoted, so the folder's name must hold no space.
    std::string env() const { return "TRACE=" + file.string() + " "; }
    fs::path file;
};

// Both env and args reach the shell unquoted, so callers pass names with special characters
// through word(). The shared cache is appended last, which keeps a mode word in args first; tests
// about the cache itself call shell directly.
Outcome rotorsim(const std::string& args, const fs::path& dir, const std::string& env = "")
{
    return shell(env + ROTORSIM + " " + args + " --cache " + cacheDir(), dir);
}

fs::path writeFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // caller starts rotorsim on the file.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// A shell word for any text: every single quote closed, escaped and reopened.
std::string word(const std::string& text)
{
    std::string w = "'";
    // For example, it's becomes 'it'\''s', which the shell joins back into one word. Newlines,
    // dollar signs and backquotes need no treatment, as they mean nothing between single quotes.
    for (char c : text)
        w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

TEST(Hostile, NoNameRunsACommand)
{
    fs::path dir = scratch("hostile-names");
    Trace trace(dir);
    // The sweep text has a ${start} placeholder that --grid fills in, giving one run per value;
    // the other text is a complete scenario for a single run.
    const std::string run = "20s snapshot a\n20.3s end\n", sweep = "${start} tap centre\n20.5s end\n";
    struct Case {
        const char* what;
        std::string scenarioName, scenario, args;
        int status;
        // Null where the command is refused and nothing is drawn.
        const char* plot;   // drawn in the output folder
    } cases[] = {
        {"a scenario name with quotes", "x';system('touch $TRACE');'.scn", run, "", 0, "telemetry.png"},
        {"a scenario name with a newline", "n\nsystem('touch $TRACE')\n.scn", run, "", 0, "telemetry.png"},
        {"--out with quotes", "plain.scn", run, "--out " + word((dir / "o';system('touch $TRACE');'").string()), 0,
         "telemetry.png"},
        {"a swept scenario's name with a newline and backquotes", "s\n`touch $TRACE`\n.scn", sweep,
         "--grid start=20,20.1", 0, "sweep.png"},
        {"a sweep's --out with a newline and backquotes", "plain.scn", sweep,
         "--grid start=20,20.1 --out " + word((dir / "o\n`touch $TRACE`\n").string()), 2, nullptr},
        {"a swept value with a newline and backquotes", "plain.scn", sweep,
         "--grid " + word("start=20,20\n`touch $TRACE`"), 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a command that ran in one case is not blamed on the next.
        fs::remove(trace.file);
        fs::path out = dir / "out", scenario = writeFile(dir / c.scenarioName, c.scenario);
        fs::remove_all(out);
        // The mode is chosen by comparing the scenario's text, so a new sweep case has to use the
        // same string.
        bool isSweep = c.scenario == sweep;
        std::string args = (isSweep ? "sweep --jobs 2 --figure stall " : "") + std::string("--quiet ") + word(scenario.string()) + " " +
                           c.args + (c.args.find("--out") == std::string::npos ? " --out " + out.string() : "");
        Outcome o = rotorsim(args, dir, trace.env());
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_FALSE(fs::exists(trace.file)) << "the command ran";
        // A finished picture shows that plotting was reached with the hostile name in play;
        // without this check, a missing trace could just mean that nothing was plotted. It is
        // looked for only in the default folder.
        if (c.plot && c.args.find("--out") == std::string::npos)
            EXPECT_TRUE(fs::is_regular_file(out / c.plot)) << o.err;
        fs::remove(scenario);
    }
}

TEST(Hostile, APlantedLinkIsReplacedNotFollowed)
{
    fs::path dir = scratch("hostile-link"), out = dir / "out";
    // The marker makes the folder count as rotorsim's own. Without it the run would be refused for
    // the files already there, and the links would never be put to the test.
    writeFile(out / ".rotorsim-output", "");
    writeFile(dir / "precious", "mine\n");
    // The links take the names the run is about to write, down to the picture of the snapshot:
    // 19.6 s with the name 'snapped' gives display-00019.600s-snapped.png.
    for (const char* file : {"summary.json", "summary.txt", "telemetry.csv", "serial.txt", "telemetry.png",
                             "display-00019.600s-snapped.png"})
        fs::create_symlink(dir / "precious", out / file);
    writeFile(out / ".serial.txt.Ab12Cd", "a killed run's\n");
    Outcome o = rotorsim("--from-boot --until 19.7 --quiet --at '19.6s snapshot snapped' --out " + out.string(), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read(dir / "precious"), "mine\n");
    // symlink_status looks at the entry itself. Following the link would report the regular file
    // it points to, and a link left in place would pass.
    for (const char* file :
         {"summary.json", "telemetry.csv", "serial.txt", "telemetry.png", "display-00019.600s-snapped.png"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / file))) << file;
    EXPECT_EQ(nlohmann::json::parse(read(out / "summary.json"))["exit_status"], 0);
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(out))
        files.insert(e.path().filename().string());
    // The whole listing is compared, so a leftover temporary fails the test as surely as a missing
    // result; the set makes the order of the directory irrelevant.
    EXPECT_EQ(files, (std::set<std::string>{".rotorsim-output", "display-00019.600s-snapped.png", "display-00019.700s-end.png",
                                            "serial.txt", "summary.json", "summary.txt", "telemetry.csv",
                                            "telemetry.png", "waves.vcd"}))
        << "no temporaries left, a killed run's removed";
}

// Refused with one line and exit 2 before the run: nothing made, each control byte shown escaped.
TEST(Hostile, BadNamesAreRefusedBeforeTheRunAndShownEscaped)
{
    fs::path dir = scratch("hostile-refused");
    fs::path scn = dir / "names.scn";
    struct Case {
        // The message begins after the scenario's path, which the check puts in front; the line is
        // 1 because each file holds a single line.
        std::string line, message;
    } cases[] = {
        {"20s snapshot a/b", ":1: snapshot: a slash in the name 'a/b' (a name is one file in the run's folder)"},
        {"20s snapshot ../up", ":1: snapshot: a slash in the name '../up' (a name is one file in the run's folder)"},
        {"20s snapshot a\x01z", ":1: snapshot: a control character in the name 'a\\x01z'"},
        {"20s tap \x1b[31mred", ":1: unknown key '\\x1b[31mred' (expected centre, up, down, right, left)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(scn, c.line + "\n");
        Outcome o = rotorsim("--quiet --out " + (dir / "out").string() + " " + scn.string(), dir);
        EXPECT_EQ(o.status, 2);
        // The whole error output is compared, so an unescaped control byte or an extra line fails
        // the case.
        EXPECT_EQ(o.err, "rotorsim: " + scn.string() + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out")) << "refused before the run";
    }
    Outcome o = rotorsim("--quiet --at '20s snapshot a/b' --out " + (dir / "out").string(), dir);
    EXPECT_EQ(o.err, "rotorsim: --at: snapshot: a slash in the name 'a/b' (a name is one file in the run's folder)\n");
    // Only the sweep is given a scenario file, picked out by the mode's first letter; the plain
    // run and the campaign are refused on the folder's name alone.
    for (const char* mode : {"", "campaign ", "sweep --grid start=20,21 "}) {
        SCOPED_TRACE(mode);
        o = rotorsim(std::string(mode) + "--out " + word((dir / "o\n20s end").string()) +
                         (*mode == 's' ? " " + writeFile(dir / "s.scn", "${start} tap centre\n").string() : ""),
                     dir);
        EXPECT_EQ(o.status, 2) << o.err;
        // The expected text holds a backslash and an n, while the folder asked for has a real
        // newline in its name.
        EXPECT_NE(o.err.find(": " + (dir / "o\\n20s end").string() + ": a control character in the folder's name\n"),
                  std::string::npos)
            << o.err;
        EXPECT_FALSE(fs::exists(dir / "o\n20s end"));
    }
}

// A folder of the user's own is refused with exit 2 and left as it was;
// --force writes into it (and removes its earlier pictures, as in a folder rotorsim made).
TEST(Hostile, AFolderRotorsimDidNotMakeIsRefusedUnlessForced)
{
    fs::path dir = scratch("hostile-folder"), mine = dir / "mine";
    fs::path sweepScn = writeFile(dir / "s.scn", "${start} tap centre\n20.5s end\n");
    const std::string refusal = ": " + mine.string() +
                                ": a folder rotorsim did not make (it holds files and no .rotorsim-output); --force "
                                "writes into it\n";
    // Several of these bear names like those rotorsim gives its own output, so a clean-up that
    // went by name alone would delete them.
    std::vector<fs::path> theirs = {mine / "notes.txt", mine / "display-01-screen.png", mine / "runs" / "a",
                                    mine / "failures" / "b", mine / "points" / "c", mine / "joblog.txt"};
    for (const fs::path& f : theirs)
        writeFile(f, "mine\n");
    for (const std::string& mode : {std::string("--from-boot --until 19.6 --quiet "), std::string("campaign --runs 1 "),
                                    "sweep --quiet --grid start=20,20.1 " + sweepScn.string() + " "}) {
        SCOPED_TRACE(mode);
        Outcome o = rotorsim(mode + "--out " + mine.string(), dir);
        EXPECT_EQ(o.status, 2) << o.err;
        // The refusal is matched at the end, as the text before it differs by mode. The size is
        // checked first because the unsigned subtraction would wrap on a shorter message.
        EXPECT_TRUE(o.err.size() > refusal.size() && o.err.compare(o.err.size() - refusal.size(), refusal.size(), refusal) == 0)
            << o.err;
        for (const fs::path& f : theirs)
            EXPECT_EQ(read(f), "mine\n") << f;
        // A refused run must not leave the marker, or the next mode in this loop would take the
        // folder for rotorsim's own.
        EXPECT_FALSE(fs::exists(mine / ".rotorsim-output"));
    }
    Outcome o = rotorsim("--from-boot --until 19.6 --quiet --brief --force --out " + mine.string(), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read(mine / "notes.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(mine / "display-01-screen.png"));
    EXPECT_TRUE(fs::exists(mine / ".rotorsim-output"));
    // The forced run left its marker, so the same folder is now accepted without --force.
    EXPECT_EQ(rotorsim("--from-boot --until 19.6 --quiet --brief --out " + mine.string(), dir).status, 0)
        << "marked: rotorsim's from now on";
}

// A refused run leaves no earlier summary claiming an exit status it did not
// have: refused by its scenario, and by its plan once the folder was checked.
TEST(Hostile, ARefusedRunLeavesNoEarlierSummary)
{
    fs::path dir = scratch("hostile-stale"), out = dir / "out";
    fs::path scn = dir / "edited.scn";
    const std::string good = "19.6s tap centre\n19.7s end\n";
    struct Case {
        std::string scenario, args;
    } cases[] = {
        {"19.6s tap sideways\n", ""},
        {good, " --start-from " + booted() + " --save-at 1 " + (dir / "x.ckpt").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario + c.args);
        // Each case starts with a good run, because the refusal in the case before has removed the
        // summaries this one needs to find.
        writeFile(scn, good);
        ASSERT_EQ(rotorsim("--from-boot --quiet --brief --out " + out.string() + " " + scn.string(), dir).status, 0);
        ASSERT_TRUE(fs::exists(out / "summary.json"));
        writeFile(scn, c.scenario);
        Outcome o = rotorsim("--quiet --brief --out " + out.string() + " " + scn.string() + c.args, dir);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_FALSE(fs::exists(out / "summary.json"));
        EXPECT_FALSE(fs::exists(out / "summary.txt"));
        EXPECT_TRUE(fs::exists(out / "serial.txt")) << "only the summaries go";
    }
}

// A campaign's reproduce command is one shell line whatever its folder's name.
TEST(Hostile, ACampaignsReproduceCommandIsShellQuoted)
{
    fs::path dir = scratch("hostile-campaign"), out = dir / "it's here $(touch x)";
    // The stack limit is there to make the run fail: exit status 1 and a file under failures,
    // which holds the command to check.
    Outcome o = rotorsim("campaign --seed 1 --runs 1 --jobs 2 --limit stack=100 --minimise 0 --out " + word(out.string()), dir);
    EXPECT_EQ(o.status, 1) << o.err;
    fs::path failure = out / "failures" / "0001-stack.scn";
    std::string text = read(failure);
    // The newlines on both sides make this the whole line, so a folder name that broke out of its
    // quotes or onto a second line would not match.
    EXPECT_NE(text.find("\n#   build/sim/rotorsim " + word(failure.string()) + "\n"), std::string::npos) << text;
}

mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    // If stat fails, the zeroed structure gives mode 0, which cannot pass for the 0700 the test
    // expects.
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// The boot cache: the user's own folder, mode 0700; a cached checkpoint of
// someone else's is not used; without HOME and XDG_CACHE_HOME there is none
// (the run boots from reset); a cache that cannot be written fails no run.
TEST(Hostile, TheBootCacheIsPrivate)
{
    fs::path dir = scratch("hostile-cache"), xdg = dir / "xdg", cache = xdg / "rotorsim";
    // The command is kept without --quiet as well, since the remark that a checkpoint is being
    // made is how the test sees that the cached one was passed over.
    const std::string told = std::string(ROTORSIM) + " --from-boot --until 19.6 --brief --out " + (dir / "out").string();
    const std::string run = told + " --quiet";   // --quiet keeps the remarks that only inform to itself
    // Run through shell and not the rotorsim helper, whose --cache would take the place of the
    // folder found from the environment.
    Outcome o = shell("XDG_CACHE_HOME=" + xdg.string() + " " + run, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(modeOf(cache), 0700u);
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(cache))
        made.push_back(e.path());
    ASSERT_EQ(made.size(), 1u);
    // Giving a file to another user needs root's rights, so the test stops here without them.
    ASSERT_EQ(chown(made[0].c_str(), 65534, 65534), 0);
    o = shell("XDG_CACHE_HOME=" + xdg.string() + " " + told, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("rotorsim: making the boot checkpoint"), std::string::npos) << "another user's is not used\n"
                                                                                     << o.err;
    struct stat st {};
    EXPECT_EQ(lstat(made[0].c_str(), &st), 0);
    // The same path belongs to this user again: the other user's file was replaced, not just
    // ignored.
    EXPECT_EQ(st.st_uid, geteuid());

    o = shell("env -u HOME -u XDG_CACHE_HOME " + run, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "rotorsim: no boot checkpoint (neither XDG_CACHE_HOME nor HOME is set): the run boots from reset\n");

    writeFile(dir / "a-file", "");
    // A regular file stands where the cache folder should be, so no checkpoint can be stored; the
    // run still has to succeed and say why it has none.
    o = shell(run + " --cache " + (dir / "a-file").string(), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.rfind("rotorsim: no boot checkpoint (", 0), 0u) << o.err;
}

// A damaged cached checkpoint is made again before a sweep sends it to its jobs.
TEST(Hostile, ASweepSendsNoDamagedBootCheckpoint)
{
    // A cache of its own, because the test damages what is in it and the other tests share theirs.
    fs::path dir = scratch("hostile-sweep-cache"), cache = dir / "cache";
    fs::path scn = writeFile(dir / "s.scn", "${start} tap centre\n20.5s end\n");
    const std::string sweep = std::string(ROTORSIM) + " sweep --jobs 2 --quiet --cache " + cache.string() +
                              " --grid start=20,20.1 --out " + (dir / "out").string() + " " + scn.string();
    ASSERT_EQ(shell(sweep, dir).status, 0);
    for (const auto& e : fs::directory_iterator(cache)) {
        // Opened for reading and writing so the contents are kept; writing alone would truncate
        // the file. Only the last byte is overwritten, which leaves the size as it was.
        std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x55');
    }
    Outcome o = shell(sweep, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string csv = read(dir / "out" / "sweep.csv");
    // A row ending in 2 would be a point whose run was refused with exit status 2. The sweep's own
    // status is checked separately above.
    EXPECT_EQ(csv.find(",2\n"), std::string::npos) << "no point refused its checkpoint\n" << csv;
}

}  // namespace
