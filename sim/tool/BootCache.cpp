/*
 * Finds or makes the checkpoint that lets a run skip an image's start-up. bootCheckpoint checks
 * the cache folder, returns the file if it is there and otherwise runs the simulator once to make
 * it, then prunes old ones. loadBootCheckpoint puts the result into a board and replaces a file
 * that does not load. Helpers report trouble as text, with an empty string for success, while
 * bootCheckpoint's own empty result means that there is no checkpoint.
 */
#include "BootCache.h"

#include "BuildId.h"
#include "Checkpoint.h"
#include "Run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace sim::tool {

namespace {

namespace fs = std::filesystem;

constexpr size_t kKept = 8;   // checkpoints kept in the folder, the newest

// lstat does not follow links, so a symbolic link is refused even when it leads to a file of the
// user's.
bool ownedRegularFile(const fs::path& file)
{
    struct stat st;
    return lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

void pruneOld(const fs::path& folder)
{
    std::vector<fs::directory_entry> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("boot-", 0) == 0 && entry.path().extension() == ".ckpt" &&
            ownedRegularFile(entry.path()))
            files.push_back(entry);
    // Newest first, so that what lies beyond the first kKept is the oldest: of ten files, those at
    // 8 and 9 go.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        std::error_code ignored;
        return a.last_write_time(ignored) > b.last_write_time(ignored);
    });
    for (size_t i = kKept; i < files.size(); ++i)
        fs::remove(files[i].path(), error);
}

// The folder made (mode 0700) or checked: the user's own, which only they may
// enter. Returns why it cannot be the cache, or an empty string.
std::string privateFolder(const std::string& folder)
{
    if (folder.empty())
        return "neither XDG_CACHE_HOME nor HOME is set";
    std::error_code error;
    // Makes only the parents; the folder itself is left to mkdir, so that it is private from its
    // first moment. An error here is not read, since mkdir then fails as well and reports it.
    fs::create_directories(fs::path(folder).parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder + ": cannot make the folder (" + std::strerror(errno) + ")";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return folder + ": not a folder";
    if (st.st_uid != geteuid())
        return folder + ": a folder of another user's";
    // A folder of the user's with a wider mode, such as 0755, is narrowed rather than refused.
    if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return folder + ": cannot make it private (" + std::strerror(errno) + ")";
    return "";
}

// A run from reset to kBootTime in a folder of its own, its checkpoint renamed into `file`.
std::string make(const std::string& image, const fs::path& folder, const fs::path& file)
{
    // The work folder lies inside the cache, so the rename stays on one file system and other runs
    // see either no new file or a whole one.
    std::string work = (folder / "making-XXXXXX").string();
    if (!mkdtemp(work.data()))
        return folder.string() + ": cannot write (" + std::strerror(errno) + ")";
    std::string why;
    try {
        RunOptions o;
        o.image = image;
        o.name = "boot";
        o.outDir = work + "/run";
        o.until = kBootTime;
        o.fromReset = true;
        o.saveAt = {{kBootTime, work + "/boot.ckpt"}};
        run(o);
        std::error_code error;
        fs::rename(work + "/boot.ckpt", file, error);
        if (error)
            why = file.string() + ": cannot store the boot checkpoint (" + error.message() + ")";
    } catch (const std::exception& e) {
        // A failed run becomes a reason in text, so the work folder is removed on this path too.
        why = e.what();
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return why;
}

}  // namespace

std::string defaultCacheDir()
{
    // A relative or empty XDG_CACHE_HOME is passed over in favour of HOME.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/rotorsim";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/rotorsim";
    return "";
}

std::string bootCheckpoint(const std::string& image, const std::string& cacheDir, const Note& note, const Note& info)
{
    std::string hash;
    try {
        hash = imageIdentity(Image::load(image));
    } catch (const LoadError& e) {
        // An unreadable image is an error and not a reason to go without the cache: booting from
        // reset would need it as well.
        throw InputError(e.what());
    }
    auto without = [&](const std::string& why) {
        if (note)
            note("no boot checkpoint (" + why + "): the run boots from reset");
        return std::string();
    };
    if (buildId().empty())
        return without("this build of rotorsim carries no build ID to name its checkpoints by");
    if (std::string why = privateFolder(cacheDir); !why.empty())
        return without(why);
    // A checkpoint holds the models' state as this build of them lays it out.
    fs::path file = fs::path(cacheDir) / ("boot-" + hash + "-" + buildId().substr(0, 16) + ".ckpt");
    // Goes by name, type and owner alone; the contents are checked when the file is loaded.
    if (ownedRegularFile(file))
        return file.string();
    // The time is put together from whole seconds and one decimal: 19.5 gives 19, then 195 % 10 =
    // 5.
    if (info)
        info("making the boot checkpoint (a run from reset to " + std::to_string(int(kBootTime)) + "." +
             std::to_string(int(kBootTime * 10) % 10) + " s), once for this image: " + file.string());
    if (std::string why = make(image, cacheDir, file); !why.empty())
        return without(why);
    pruneOld(cacheDir);
    return file.string();
}

std::string loadBootCheckpoint(Board& board, const std::string& image, const std::string& cacheDir, const Note& note,
                               const Note& info)
{
    std::string file = bootCheckpoint(image, cacheDir, note, info);
    if (file.empty())
        return file;
    try {
        loadCheckpoint(board, file);
        return file;
    } catch (const CheckpointError& e) {
        if (note)
            note(std::string(e.what()) + ": made again");
        std::error_code ignored;
        // bootCheckpoint returns an existing file without reading it, so the damaged one must go
        // before the second call can make a new one.
        fs::remove(file, ignored);
    }
    file = bootCheckpoint(image, cacheDir, note, info);
    if (!file.empty())
        loadCheckpoint(board, file);
    return file;
}

}  // namespace sim::tool
