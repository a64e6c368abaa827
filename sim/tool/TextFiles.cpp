/*
 * Reads a scenario into one string, after refusing folders, special files and oversized files by
 * their path, and writes a result through an OutputFile that takes effect at commit().
 */
#include "TextFiles.h"

#include "OutputFolder.h"
#include "Run.h"

#include <fstream>
#include <sstream>

namespace sim::tool {

std::string readScenarioFile(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw InputError{path + ": a folder, not a scenario file"};
    // A FIFO or a device would block or never end; kMostActions lines take a few MB.
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        throw InputError{path + ": not a regular file"};
    // A failed size query, as for a missing file, is passed over here, so the open below reports
    // it as an InputError. A file of exactly kMostScenarioBytes is accepted.
    if (auto size = std::filesystem::file_size(path, error); !error && size > kMostScenarioBytes)
        throw InputError{path + ": " + std::to_string(size) + " bytes is larger than a scenario may be (" +
                         std::to_string(kMostScenarioBytes) + " bytes)"};
    std::ifstream in(path);
    if (!in)
        throw InputError{path + ": cannot open the scenario"};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeTextFile(const std::filesystem::path& file, const std::string& text)
{
    OutputFile out(file);
    out.stream() << text;
    out.commit();
}

}  // namespace sim::tool
