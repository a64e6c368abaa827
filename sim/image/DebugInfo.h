// The image's DWARF debug information, read with libdw: the address and type of
// each global variable, and the layout of each type (sizes, structure members
// at their offsets, array bounds, enumerators), so that the tools and the tests
// reach the firmware's data by name, never by byte offsets typed in by hand.
//
// Also the code's sources: which line of which file each address of code is
// (the line table), and each function's address range and line, for a profile
// and coverage.
//
// Left out: bit-fields (reported as such), variables that live in registers or
// on the stack, and static variables inside functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct Elf Elf;

namespace sim {

struct DebugType {
    enum Kind { Signed, Unsigned, Bool, Float, Enum, Pointer, Struct, Array, Other };
    struct Member {
        std::string name;
        uint32_t offset;
        int type;   // index into DebugInfo's types; -1 for a bit-field
    };

    Kind kind = Other;
    std::string name;   // "uint32_t", "_MOTORstr", "rotation"; empty for an array or a pointer
    uint32_t size = 0;
    std::vector<Member> members;                              // Struct (and union)
    int element = -1;                                         // Array: the element's type
    uint32_t count = 0;                                       // Array: elements in its first dimension
    std::vector<std::pair<std::string, int64_t>> enumerators; // Enum
    bool enumSigned = false;                                  // Enum: the underlying type is signed

    bool scalar() const { return kind != Struct && kind != Array && kind != Other; }
};

// A global variable, or a part of one reached by a path such as "Motor.HALstate[0]".
struct Variable {
    std::string path;
    uint32_t address;
    int type;
};

// The code from `from` up to `to` is `line` of source file `file`.
struct LineRange {
    uint32_t from, to;
    uint32_t file, line;
};

// A function with code of its own (not one only inlined), by its linkage name.
struct SourceFunction {
    std::string name;
    uint32_t from, to;
    uint32_t file, line;
};

class DebugInfo {
public:
    // Reads the DWARF of an open ELF file; an image without any gives an empty
    // one. The sources (line table, functions) only when asked for: a run that
    // needs none does not wait for them.
    static DebugInfo read(Elf* elf, const std::string& path, bool sources = false);

    bool empty() const { return globals_.empty(); }
    // Throws LoadError with one line that names the path's first unknown part.
    Variable locate(const std::string& path) const;
    std::optional<Variable> find(const std::string& path) const;
    const DebugType& type(int index) const { return types_.at(size_t(index)); }
    // A structure, union or enumeration by its name.
    std::optional<int> namedType(const std::string& name) const;
    // The type as C writes it: "uint32_t", "uint32_t[2]", "_MOTORstr".
    std::string describe(int type) const;
    const std::map<std::string, std::pair<uint32_t, int>>& globals() const { return globals_; }

    // Empty unless read with the sources.
    const std::vector<std::string>& sourceFiles() const { return files_; }   // as the line table names them
    const std::vector<LineRange>& lines() const { return lines_; }            // by address
    const std::vector<SourceFunction>& functions() const { return functions_; }   // by address

private:
    friend class DwarfReader;
    std::string path_;
    std::vector<DebugType> types_;
    std::map<std::string, std::pair<uint32_t, int>> globals_;   // name to address and type
    std::map<std::string, int> named_;
    std::vector<std::string> files_;
    std::vector<LineRange> lines_;
    std::vector<SourceFunction> functions_;
};

}  // namespace sim
