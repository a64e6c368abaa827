// A firmware image loaded from an ARM ELF file: the bytes for flash, the RAM
// ranges it occupies, its symbol table and its debug information.
#pragma once

#include "image/DebugInfo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A bad input: the message names the file and the problem.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MemoryMap {
    static constexpr uint32_t kFlashBase = 0x00000000, kFlashSize = 0x8000;
    static constexpr uint32_t kRamBase = 0x10000000, kRamSize = 0x2000;
};

struct Symbol {
    uint32_t address;
    uint32_t size;
    bool function;
    bool weak;
};

class Image {
public:
    // A file larger than this is refused unread: an image for 32 KB of flash
    // and its debug information take a few hundred KB.
    static constexpr uint64_t kMaxImageBytes = uint64_t(16) << 20;

    // Throws LoadError, one line naming the file, for anything but a regular
    // file holding a well-formed ARM ELF image that fits the chip's memories.
    // `sources`: the debug information's line table and functions too.
    static Image load(const std::string& path, bool sources = false);

    const std::string& path() const { return path_; }
    const std::vector<uint8_t>& flash() const { return flash_; }   // kFlashSize bytes, 0xFF where unused
    uint32_t flashUsed() const { return flashUsed_; }
    uint32_t ramUsed() const { return ramUsed_; }

    std::optional<Symbol> find(const std::string& name) const;
    Symbol symbol(const std::string& name) const;   // throws LoadError when absent
    // The function symbol whose code covers `address`, if any.
    std::optional<std::string> functionAt(uint32_t address) const;
    // Where the vector table sends exception `exception` (0 to 47), the Thumb bit cleared.
    uint32_t handlerAddress(int exception) const;
    const std::map<std::string, Symbol>& symbols() const { return symbols_; }
    // Globals and their types by name, from the DWARF information.
    const DebugInfo& debug() const { return debug_; }

private:
    std::string path_;
    std::vector<uint8_t> flash_;
    uint32_t flashUsed_ = 0;
    uint32_t ramUsed_ = 0;
    std::map<std::string, Symbol> symbols_;
    DebugInfo debug_;
};

}  // namespace sim
