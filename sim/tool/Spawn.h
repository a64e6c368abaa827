// Other programs run as children with an argument vector, never a shell line.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sim::tool {

constexpr int kNotFound = 127, kCannotStart = 126;

// Runs `args` (the program found on PATH) in `dir`, in a process group of
// its own, standard input from /dev/null, its output appended to `log`;
// returns its exit status (kNotFound, kCannotStart, or 128 + the signal that
// ended it). While it runs, `waiting` is called every 200 ms; once it says
// false the child is sent SIGTERM.
int spawn(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::filesystem::path& log,
          const std::function<bool()>& waiting = nullptr);

}  // namespace sim::tool
