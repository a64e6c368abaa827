// Helpers of the interactive tests: a scratch folder, files, and the board
// booted to the main loop as a checkpoint.
#pragma once

#include "tool/Run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

namespace interactive {

namespace fs = std::filesystem;

inline fs::path scratch(const std::string& name)
{
    fs::path dir = fs::path(TEST_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string read(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr double kBooted = 19.5;   // the banner is out and the main loop polls the keys

// A checkpoint of the board at kBooted, written into `dir`.
inline std::string booted(const fs::path& dir)
{
    std::string file = (dir / "booted.ckpt").string();
    sim::tool::RunOptions o;
    o.image = ROTORFW_ELF;
    o.outDir = (dir / "boot").string();
    o.until = kBooted;
    o.saveAt = {{kBooted, file}};
    sim::tool::run(o);
    return file;
}

// rotorsim in a process of its own with `args`, its standard error into `log`.
inline pid_t startRotorsim(const std::vector<std::string>& args, const fs::path& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen(log.c_str(), "w", stderr);
        std::vector<char*> argv = {const_cast<char*>(ROTORSIM)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ROTORSIM, argv.data());
        _exit(127);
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
