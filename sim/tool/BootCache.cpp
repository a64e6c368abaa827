#include "BootCache.h"

#include "Checkpoint.h"
#include "Run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim::tool {

namespace {

namespace fs = std::filesystem;

// The running program's own hash: a checkpoint holds the models' state as this
// build of them lays it out.
std::string simulatorIdentity()
{
    static const std::string id = [] {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        uint64_t hash = 0xcbf29ce484222325ull;
        for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
            hash = (hash ^ uint8_t(*it)) * 0x100000001b3ull;
        char text[20];
        std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(hash >> 32));
        return std::string(text);
    }();
    return id;
}

constexpr size_t kKept = 8;   // checkpoints kept in the folder, the newest

void pruneOld(const fs::path& folder)
{
    std::vector<fs::directory_entry> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("boot-", 0) == 0 && entry.path().extension() == ".ckpt")
            files.push_back(entry);
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        std::error_code ignored;
        return a.last_write_time(ignored) > b.last_write_time(ignored);
    });
    for (size_t i = kKept; i < files.size(); ++i)
        fs::remove(files[i].path(), error);
}

}  // namespace

std::string defaultCacheDir()
{
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/rotorsim";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/rotorsim";
    return "/tmp/rotorsim-cache";
}

std::string bootCheckpoint(const std::string& image, const std::string& cacheDir,
                           const std::function<void(const std::string&)>& note)
{
    std::string hash;
    try {
        hash = imageIdentity(Image::load(image));
    } catch (const LoadError& e) {
        throw InputError(e.what());
    }
    fs::path file = fs::path(cacheDir) / ("boot-" + hash + "-" + simulatorIdentity() + ".ckpt");
    if (fs::exists(file))
        return file.string();
    std::error_code error;
    fs::create_directories(cacheDir, error);
    if (error)
        throw InputError(cacheDir + ": cannot make the boot cache folder (" + error.message() + ")");
    if (note)
        note("making the boot checkpoint (a run from reset to " + std::to_string(int(kBootTime)) + "." +
             std::to_string(int(kBootTime * 10) % 10) + " s), once for this image: " + file.string());
    // Made aside and renamed, so that runs in parallel never read half a file.
    std::string unique = std::to_string(getpid());
    RunOptions o;
    o.image = image;
    o.name = "boot";
    o.outDir = (fs::path(cacheDir) / ("making-" + unique)).string();
    o.until = kBootTime;
    o.fromReset = true;
    o.saveAt = {{kBootTime, file.string() + "." + unique}};
    run(o);
    fs::rename(file.string() + "." + unique, file, error);
    fs::remove_all(o.outDir);
    if (error)
        throw InputError(file.string() + ": cannot store the boot checkpoint (" + error.message() + ")");
    pruneOld(cacheDir);
    return file.string();
}

void forgetBootCheckpoint(const std::string& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace sim::tool
