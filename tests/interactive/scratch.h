// Helpers of the interactive tests: a scratch folder, files, and the board
// booted to the main loop as a checkpoint.
#pragma once

#include "tool/Run.h"

#include <unistd.h>

#include <filesystem>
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

}  // namespace interactive
