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
