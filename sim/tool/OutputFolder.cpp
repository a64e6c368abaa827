/*
 * Guards the folders outputs go to and writes each output under a temporary name. prepareFolder()
 * runs checkFolder() before it makes or marks anything, and the marker it leaves lets later runs
 * in without force. An OutputFile is filled through stream() and takes its final name in commit();
 * destroyed without that, it removes its temporary.
 */
#include "OutputFolder.h"

#include "Run.h"
#include "SafeText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim::tool {

namespace fs = std::filesystem;

namespace {

mode_t fileMode()
{
    // The umask can be read only by setting it, so it is set and put back at once, and the result
    // is kept for later calls. A umask of 022 gives 0666 & ~022 = 0644.
    static const mode_t mode = [] {
        mode_t mask = umask(022);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

// lstat() does not follow links, so a link to a folder is no folder here and the rename in
// commit() replaces the link itself.
bool isFolder(const fs::path& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder yet to be made: the nearest of its parents that exists is a folder
// this user may write in.
void checkCanMake(const fs::path& folder)
{
    std::error_code error;
    fs::path nearest = fs::absolute(folder, error).parent_path();
    // The root is its own parent, which ends the climb. For /a/b/c with only /a there, it stops at
    // /a.
    while (!fs::exists(nearest, error) && nearest != nearest.parent_path())
        nearest = nearest.parent_path();
    // Set beforehand for the message: when `nearest` is not a folder, access() is not called and
    // gives no reason of its own.
    errno = ENOTDIR;
    if (!fs::is_directory(nearest, error) || access(nearest.c_str(), W_OK | X_OK) != 0)
        throw OutputError(folder.string() + ": cannot make the folder (" + std::strerror(errno) + ")");
}

}  // namespace

bool madeByRotorsim(const fs::path& folder)
{
    struct stat st;
    // A link under the marker's name, or a marker another user owns, does not count.
    return lstat((folder / kFolderMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

void checkFolder(const fs::path& folder, bool force)
{
    const std::string name = folder.string();
    if (hasControl(name))
        throw InputError(printable(name) + ": a control character in the folder's name");
    std::error_code error;
    if (!fs::exists(folder, error))
        return checkCanMake(folder);
    if (!fs::is_directory(folder, error))
        throw OutputError(name + ": not a folder");
    if (!madeByRotorsim(folder) && !fs::is_empty(folder, error) && !force)
        throw InputError(name + ": a folder rotorsim did not make (it holds files and no " + kFolderMarker +
                         "); --force writes into it");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw OutputError(name + ": cannot write in the folder (" + std::strerror(errno) + ")");
}

void prepareFolder(const fs::path& folder, bool force)
{
    checkFolder(folder, force);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw OutputError(folder.string() + ": cannot make the folder (" + error.message() + ")");
    if (madeByRotorsim(folder))
        return;
    OutputFile marker(folder / kFolderMarker);
    marker.stream() << "rotorsim made this folder: it writes here and removes its own earlier outputs.\n";
    marker.commit();
}

OutputFile::OutputFile(const fs::path& file) : file_(file), stream_(nullptr)
{
    if (isFolder(file))
        throw OutputError(file.string() + ": cannot write the file (a folder stands in its place)");
    // In the same folder as the file, since rename() cannot cross file systems.
    std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw OutputError(file.string() + ": cannot write the file (" + std::strerror(errno) + ")");
    // mkostemp() makes the file readable by its owner only; this gives it the mode of an
    // ordinarily created file.
    fchmod(fd, fileMode());
    temporary_ = pattern;
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::binary, 1 << 16);
    stream_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile()
{
    if (committed_)
        return;
    buffer_->close();
    unlink(temporary_.c_str());
}

void OutputFile::empty()
{
    // Flushed first, or bytes still in the buffer would be written after the cut.
    stream_.flush();
    if (ftruncate(buffer_->fd(), 0) != 0 || buffer_->pubseekpos(0) != 0)
        stream_.setstate(std::ios::badbit);
}

void OutputFile::commit()
{
    stream_.flush();
    // Closing writes out what is left, so a full disk may show only here.
    bool whole = stream_.good() && buffer_->close() != nullptr;
    if (!whole || std::rename(temporary_.c_str(), file_.c_str()) != 0) {
        std::string why = whole ? std::strerror(errno) : "could not be written in full";
        unlink(temporary_.c_str());
        // Set on failure too: the temporary is already gone and the destructor has nothing left to
        // undo.
        committed_ = true;
        throw OutputError(file_.string() + ": cannot write the file (" + why + ")");
    }
    committed_ = true;
}

}  // namespace sim::tool
