/*
 * Follows /proc/self/exe to the running binary and looks for the image two directories up, under
 * share; when either step fails, ROTORFW_ELF is used.
 */
#include "DefaultImage.h"

#include <filesystem>
#include <system_error>

namespace sim::tool {

std::string defaultImage()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    fs::path installed = self.parent_path().parent_path() / "share" / "rotorsim" / "rotorfw.elf";
    if (!error && fs::is_regular_file(installed, error))
        return installed.string();
    return ROTORFW_ELF;
}

}  // namespace sim::tool
