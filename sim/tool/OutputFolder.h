// Output folders and their files. A folder rotorsim made carries a marker
// file; rotorsim writes into a folder (and removes its own earlier outputs
// there) only when it carries the marker, is empty, or the user says --force.
// Every file is written under a new temporary name in its folder and renamed
// over its own name once whole: a link planted under that name is replaced,
// never followed, and no output is ever seen half written.
#pragma once

#include <ext/stdio_filebuf.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace sim::tool {

constexpr const char* kFolderMarker = ".rotorsim-output";

// Throws InputError for a name with a control character or a folder of
// someone else's (no marker, not empty, no `force`), OutputError for a file
// in its place or a folder this user cannot write in or make; makes nothing.
void checkFolder(const std::filesystem::path& folder, bool force);
// Checks `folder`, then makes it (with its parents) and marks it; throws
// OutputError when it cannot be made or marked.
void prepareFolder(const std::filesystem::path& folder, bool force);
bool madeByRotorsim(const std::filesystem::path& folder);

class OutputFile {
public:
    // Throws OutputError when the temporary cannot be made or a folder stands in the file's place.
    explicit OutputFile(const std::filesystem::path& file);
    ~OutputFile();   // an output never committed leaves nothing behind
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    // Its temporary's path, for a writer that opens files by name itself.
    const std::string& temporary() const { return temporary_; }
    const std::filesystem::path& file() const { return file_; }
    void empty();    // nothing written yet, again
    // Closes it and puts it in its place; throws OutputError naming the file.
    void commit();

private:
    std::filesystem::path file_;
    std::string temporary_;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
    std::ostream stream_;
    bool committed_ = false;
};

}  // namespace sim::tool
