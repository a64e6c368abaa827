// rotorsim's interactive options refuse bad input with exit status 2 and a
// message that names the option, before anything runs.
#include "scratch.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace interactive;

using tooltest::Outcome;

// Runs the rotorsim program through a shell with one bad option at a time and checks its exit
// status and what it wrote to standard error. The helper puts the quiet flag and an output
// directory before the options under test, so a case gives just the part that is wrong.
Outcome rotorsim(const std::string& args, const fs::path& dir)
{
    return tooltest::shell(std::string(ROTORSIM) + " --quiet --out " + (dir / "run").string() + " " + args, dir);
}

TEST(Options, BadInteractiveOptionsAreBadInput)
{
    fs::path dir = scratch("options");
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--gdb", "--gdb needs a value"},
        {"--gdb abc", "--gdb: bad port 'abc'"},
        {"--gdb 70000", "--gdb: bad port '70000'"},
        {"--pace 0", "--pace: bad number '0' (expected 0.001 to 1000)"},
        {"--pace fast", "--pace: bad number 'fast' (expected 0.001 to 1000)"},
        {"--serial file", "--serial: only 'pty' is known"},
        {"--live", "--live needs a terminal on standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = rotorsim(c.args, dir);
        EXPECT_EQ(o.status, 2);
        // The whole error text is compared, so a second message or a usage text after it would
        // fail.
        EXPECT_EQ(o.err, std::string("rotorsim: ") + c.message + "\n");
    }
}

TEST(Options, APortInUseIsBadInput)
{
    fs::path dir = scratch("options-port");
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one; getsockname reads back which it
    // was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    std::string port = std::to_string(ntohs(a.sin_port));
    // The listener must stay open until the program has ended, or the port would be free to take.
    Outcome o = rotorsim("--gdb " + port, dir);
    close(fd);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << o.err;
}

}  // namespace
