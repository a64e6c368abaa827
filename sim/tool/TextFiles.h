// Whole text files for the tools: a scenario read at once, a result written
// at once; each error one line that names the file.
#pragma once

#include <filesystem>
#include <string>

namespace sim::tool {

// Throws InputError for a folder or a file that cannot be read.
std::string readScenarioFile(const std::string& path);
// Written aside and renamed (OutputFile); throws OutputError when it cannot be written in full.
void writeTextFile(const std::filesystem::path& file, const std::string& text);

}  // namespace sim::tool
