// How rotorsim ends when it does not end as planned: SIGINT or SIGTERM stop a
// run at that instant with its outputs whole and marked; an output folder that
// cannot be written is the same one line and exit 2 in every mode.
#include "tool_fixture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

namespace {

using namespace tooltest;

struct Child {
    int status;   // as waitpid gives it
    std::string err;
};

// rotorsim with `args`, standard input from `input`, standard error into
// dir/stderr; `signal` sent `after` its start (none: 0).
Child rotorsimWith(const std::vector<std::string>& args, const fs::path& dir, const std::string& input = "/dev/null",
                   int signal = 0, std::chrono::milliseconds after = {})
{
    fs::create_directories(dir);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDWR), out = open("/dev/null", O_WRONLY),
            err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execRotorsim(args);
    }
    if (signal) {
        std::this_thread::sleep_for(after);
        kill(pid, signal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {status, read(dir / "stderr")};
}

// The files of a folder whose names start with a dot, but the marker: temporaries left behind.
std::vector<std::string> temporaries(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
        if (std::string name = e.path().filename().string(); name[0] == '.' && name != ".rotorsim-output")
            left.push_back(name);
    return left;
}

TEST(Ending, SigintOrSigtermEndsARunWithItsOutputsWholeAndMarked)
{
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        fs::path dir = scratch("ending-" + name), out = dir / "run";
        // An hour of the board: it is still running when the signal comes.
        Child c = rotorsimWith({"--start-from", booted(), "--until", "3600", "--at", "20s tap centre", "--out",
                                out.string()},
                               dir, "/dev/null", signal, std::chrono::milliseconds(400));
        ASSERT_TRUE(WIFEXITED(c.status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(c.status), 130);
        EXPECT_EQ(c.err.rfind("rotorsim: interrupted by " + name + " at ", 0), 0u) << c.err;
        EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
        nlohmann::json j = nlohmann::json::parse(read(out / "summary.json"), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << read(out / "summary.json");
        EXPECT_EQ(j["interrupted"], true);
        EXPECT_EQ(j["exit_status"], 130);
        double simulated = j["figures"]["simulated_time"]["value"];
        EXPECT_LT(simulated, 3600 - 19.5) << "stopped where it stood";
        std::string text = read(out / "summary.txt");
        EXPECT_NE(text.find("interrupted:        by " + name + " at "), std::string::npos) << text;
        EXPECT_NE(text.find("exit status:        130"), std::string::npos);
        EXPECT_TRUE(std::any_of(fs::directory_iterator(out), fs::directory_iterator(), [](const fs::directory_entry& e) {
            std::string f = e.path().filename().string();
            return f.starts_with("display-") && f.ends_with("-end.png");
        })) << "the end picture";
        EXPECT_TRUE(fs::exists(out / "telemetry.csv"));
        EXPECT_EQ(temporaries(out), std::vector<std::string>{});
    }
}

// A campaign or a sweep starts no more runs, lets those running end and
// keeps the table of those that ended, marked interrupted.
TEST(Ending, AnInterruptedCampaignOrSweepKeepsTheRunsThatEnded)
{
    constexpr int kRuns = 40;   // far more than end in the time before the signal
    struct Mode {
        std::string name;
        std::vector<std::string> args;
        std::string table, ran;
    } modes[] = {
        {"campaign", {"campaign", "--runs", std::to_string(kRuns), "--jobs", "2"}, "campaign.txt", "runs done"},
        {"sweep", {"sweep", DEMO_SCENARIO, "--grid", "Motor.Kp=1:" + std::to_string(kRuns) + ":1", "--jobs", "2"},
         "sweep.txt", "points run"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        fs::path dir = scratch("ending-" + m.name), out = dir / "out";
        std::vector<std::string> args = m.args;
        args.insert(args.end(), {"--cache", cacheDir(), "--out", out.string()});
        Child c = rotorsimWith(args, dir, "/dev/null", SIGINT, std::chrono::milliseconds(2500));
        ASSERT_TRUE(WIFEXITED(c.status));
        EXPECT_EQ(WEXITSTATUS(c.status), 130) << c.err;
        std::smatch ended;
        std::string line = c.err.substr(c.err.rfind("rotorsim " + m.name + ": "));
        ASSERT_TRUE(std::regex_match(line, ended, std::regex("rotorsim " + m.name +
                                                             ": interrupted by SIGINT after ([0-9]+) of 40 " + m.ran +
                                                             "; the results in .*/\n")))
            << c.err;
        EXPECT_LT(std::stoi(ended[1]), kRuns);
        EXPECT_NE(read(out / m.table).find("interrupted by SIGINT: " + ended[1].str() + " of 40 " + m.ran),
                  std::string::npos)
            << read(out / m.table);
    }
}

// A terminal for standard input, as --live needs; standard error stays a file.
class Pty {
public:
    Pty() : fd_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        grantpt(fd_);
        unlockpt(fd_);
    }
    ~Pty() { close(fd_); }
    std::string path() const { return ptsname(fd_); }

private:
    int fd_;
};

// Every mode refuses an output folder it cannot make or write into the same
// way, before it writes anything (a boot checkpoint either): exit 2, one plain
// line naming the folder, no terminal codes on a standard error that is none.
TEST(Ending, AnOutputFolderThatCannotBeWrittenIsOneLineAndExit2InEveryMode)
{
    fs::path dir = scratch("ending-folder");
    fs::create_directories(dir);
    std::ofstream(dir / "a-file").close();
    std::vector<fs::path> folders = {dir / "a-file" / "out"};
    if (geteuid() != 0) {   // root writes into any folder
        fs::create_directories(dir / "read-only");
        fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        folders.push_back(dir / "read-only" / "out");
        folders.push_back(dir / "read-only");
    }
    Pty pty;
    struct Mode {
        std::string program;
        std::vector<std::string> args;
        std::string input = "/dev/null";
    } modes[] = {
        {"rotorsim", {"--from-boot", "--until", "19.6", "--quiet"}},
        {"rotorsim", {"--live", "--from-boot", "--until", "19.6"}, pty.path()},
        {"rotorsim campaign", {"campaign", "--runs", "1"}},
        {"rotorsim sweep", {"sweep", DEMO_SCENARIO, "--grid", "Motor.Kp=1,2"}},
    };
    for (const Mode& m : modes)
        for (const fs::path& folder : folders) {
            SCOPED_TRACE(m.args.front() + " " + folder.string());
            fs::path cache = dir / "cache";
            std::vector<std::string> args = m.args;
            args.insert(args.end(), {"--cache", cache.string(), "--out", folder.string()});
            Child c = rotorsimWith(args, dir / "child", m.input);
            ASSERT_TRUE(WIFEXITED(c.status));
            EXPECT_EQ(WEXITSTATUS(c.status), 2) << c.err;
            EXPECT_EQ(c.err.rfind(m.program + ": " + folder.string() + ": ", 0), 0u) << c.err;
            EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
            EXPECT_EQ(c.err.find('\033'), std::string::npos) << "a terminal's codes: " << c.err;
            EXPECT_FALSE(fs::exists(cache)) << "a boot checkpoint made before the folder was known";
        }
    if (geteuid() != 0)
        fs::permissions(dir / "read-only", fs::perms::owner_all);
}

}  // namespace
