// Helpers of the interactive tests: rotorsim's test helpers (scratch folders,
// files read whole, the cached boot checkpoint), rotorsim in a process of its
// own, and its log read as it comes.
#pragma once

#include "../tool/tool_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>
#include <vector>

namespace interactive {

namespace fs = std::filesystem;
using tooltest::booted;
using tooltest::freePort;   // the board at the tool's boot time, from its cache
using tooltest::read;

// An empty folder of the test's own.
inline fs::path scratch(const std::string& name)
{
    fs::path dir = tooltest::scratch(name);
    fs::create_directories(dir);
    return dir;
}

// rotorsim in a process of its own with `args`, its standard error into `log`.
inline pid_t startRotorsim(const std::vector<std::string>& args, const fs::path& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen(log.c_str(), "w", stderr);
        tooltest::execRotorsim(args);
    }
    return pid;
}

// The first group of `pattern` once `log` holds it (up to 5 s), else "" with the log in `text`.
inline std::string waitForLog(const fs::path& log, const std::string& pattern, std::string& text)
{
    std::smatch m;
    std::regex re(pattern);
    for (int i = 0; i < 500; ++i) {
        text = read(log);
        if (std::regex_search(text, m, re))
            return m[1];
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

}  // namespace interactive
