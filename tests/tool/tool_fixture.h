// Shared by rotorsim's tests: scratch folders, files read whole, and runs that
// start from the boot checkpoint the tool caches (in the build folder, so that
// each build makes its own).
#pragma once

#include "tool/BootCache.h"
#include "tool/Run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

inline fs::path scratch(const std::string& name)
{
    fs::path p = fs::path(TOOL_TEST_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    return p;
}

inline std::string cacheDir() { return std::string(TOOL_TEST_DIR) + "/boot-cache"; }

inline const std::string& booted(const std::string& image = ROTORFW_ELF)
{
    static std::map<std::string, std::string> made;
    if (!made.count(image))
        made[image] = sim::tool::bootCheckpoint(image, cacheDir(), nullptr, nullptr);
    return made[image];
}

inline sim::tool::RunOptions fromBooted(const std::string& name, double until)
{
    sim::tool::RunOptions o;
    o.image = ROTORFW_ELF;
    o.outDir = scratch(name).string();
    o.startFrom = booted();
    o.until = until;
    o.keepSamples = true;
    return o;
}

inline sim::tool::Action at(double time, const std::string& text)
{
    return sim::tool::parseAction(std::to_string(time) + " " + text, "test");
}

inline std::string read(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A command's exit status and what it wrote, run by the shell in `dir`'s files.
struct Outcome {
    int status;
    std::string out, err;
};

inline Outcome shell(const std::string& command, const fs::path& dir)
{
    fs::create_directories(dir);
    std::string line = command + " >" + (dir / "stdout").string() + " 2>" + (dir / "stderr").string() + " </dev/null";
    int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(dir / "stdout"), read(dir / "stderr")};
}

// rotorsim with `args` by the shell, starting from the tests' boot cache.
inline Outcome cachedRotorsim(const std::string& args, const fs::path& dir)
{
    return shell(std::string(ROTORSIM) + " --cache " + cacheDir() + " " + args, dir);
}

// In a child process: rotorsim with `args` in its place.
[[noreturn]] inline void execRotorsim(const std::vector<std::string>& args)
{
    std::vector<char*> argv = {const_cast<char*>(ROTORSIM)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ROTORSIM, argv.data());
    _exit(127);
}

// A free TCP port of the loopback address, for a server the test starts.
inline int freePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace tooltest
