/*
 * Reads an ELF file's DWARF tree into flat tables of types, globals, named types and, on request,
 * line ranges and functions, then answers lookups from those tables alone. DebugInfo::read drives
 * one DwarfReader over the compilation units, and types refer to each other by index into one
 * shared vector. What a pointer points to is not followed, so a structure that points to itself
 * ends there. A lookup starts at a global and walks a path through fields and elements, adding up
 * offsets as it goes.
 */
#include "image/DebugInfo.h"

#include "image/Image.h"
#include "platform/Nearest.h"

#include <dwarf.h>
#include <elfutils/libdw.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace sim {

namespace {

std::string stringAttr(Dwarf_Die* die, unsigned name)
{
    Dwarf_Attribute attr;
    // dwarf_attr_integrate also looks through DW_AT_specification and DW_AT_abstract_origin, so a
    // definition whose name stands on its earlier declaration still gets it.
    const char* s = dwarf_attr_integrate(die, name, &attr) ? dwarf_formstring(&attr) : nullptr;
    return s ? s : "";
}

std::optional<uint64_t> unsignedAttr(Dwarf_Die* die, unsigned name)
{
    Dwarf_Attribute attr;
    Dwarf_Word v;
    if (!dwarf_attr_integrate(die, name, &attr) || dwarf_formudata(&attr, &v) != 0)
        return std::nullopt;
    return v;
}

bool typeOf(Dwarf_Die* die, Dwarf_Die* out)
{
    Dwarf_Attribute attr;
    return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, out);
}

// A global's fixed address: a location of the one operation DW_OP_addr.
std::optional<uint32_t> staticAddress(Dwarf_Die* die)
{
    Dwarf_Attribute attr;
    Dwarf_Op* ops = nullptr;
    size_t n = 0;
    // A declaration without a location, or a variable at a frame offset or in a register, gives
    // none here, and variable() then leaves it out.
    if (!dwarf_attr(die, DW_AT_location, &attr) || dwarf_getlocation(&attr, &ops, &n) != 0 || n != 1 ||
        ops[0].atom != DW_OP_addr)
        return std::nullopt;
    return uint32_t(ops[0].number);
}

}  // namespace

// Turns the DIE tree into DebugInfo's tables, each type once.
class DwarfReader {
public:
    DwarfReader(DebugInfo& info, bool sources) : info_(info), sources_(sources) {}

    // Serves for a compilation unit and, by recursion, for a namespace inside it. Names are stored
    // without their namespace, so of two globals with the same name the first one read is kept.
    // Functions are not descended into, which is why their local statics do not appear.
    void unit(Dwarf_Die* cu)
    {
        Nesting nesting(*this);
        Dwarf_Die child;
        if (dwarf_child(cu, &child) != 0)
            return;
        do {
            int tag = dwarf_tag(&child);
            if (tag == DW_TAG_namespace)
                unit(&child);
            else if (tag == DW_TAG_variable)
                variable(&child);
            else if (tag == DW_TAG_subprogram && sources_)
                function(&child);
            else if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type ||
                     tag == DW_TAG_enumeration_type) {
                std::string name = stringAttr(&child, DW_AT_name);
                // A forward declaration must not take the name, or the full definition in a later
                // unit would be shut out. Among full definitions the first wins.
                if (!name.empty() && !dwarf_hasattr(&child, DW_AT_declaration) && !info_.named_.count(name))
                    info_.named_[name] = type(&child);
            }
        } while (dwarf_siblingof(&child, &child) == 0);
    }

    // The unit's line table: each row's code runs up to the next row of its sequence.
    void lines(Dwarf_Die* cu)
    {
        Dwarf_Lines* table = nullptr;
        size_t n = 0;
        if (dwarf_getsrclines(cu, &table, &n) != 0)
            return;
        // The last row has no successor to bound it. Written as i + 1 < n, the test also holds up
        // for an empty table, where n - 1 would wrap.
        for (size_t i = 0; i + 1 < n; ++i) {
            Dwarf_Line* row = dwarf_onesrcline(table, i);
            Dwarf_Line* next = dwarf_onesrcline(table, i + 1);
            Dwarf_Addr from = 0, to = 0;
            int line = 0;
            bool end = false;
            const char* file = dwarf_linesrc(row, nullptr, nullptr);
            if (!file || dwarf_lineaddr(row, &from) != 0 || dwarf_lineaddr(next, &to) != 0 ||
                dwarf_lineno(row, &line) != 0 || dwarf_lineendsequence(row, &end) != 0 || end || to <= from || line <= 0)
                continue;
            info_.lines_.push_back({uint32_t(from), uint32_t(to), fileIndex(file), uint32_t(line)});
        }
    }

private:
    uint32_t fileIndex(const std::string& path)
    {
        // The size is read before the insertion, so a new path is given the index its entry in
        // files_ is about to have. The map and the vector must grow together.
        auto [it, fresh] = fileIndex_.try_emplace(path, uint32_t(info_.files_.size()));
        if (fresh)
            info_.files_.push_back(path);
        return it->second;
    }

    void function(Dwarf_Die* die)
    {
        Dwarf_Addr low = 0, high = 0;
        // The linkage name tells C++ overloads apart; a plain C function has none and falls back
        // to its ordinary name.
        std::string name = stringAttr(die, DW_AT_linkage_name);
        if (name.empty())
            name = stringAttr(die, DW_AT_name);
        const char* file = dwarf_decl_file(die);
        int line = 0;
        // Functions without an address range, such as declarations and those only inlined, are
        // dropped here. The high address is exclusive.
        if (name.empty() || !file || dwarf_lowpc(die, &low) != 0 || dwarf_highpc(die, &high) != 0 || high <= low ||
            dwarf_decl_line(die, &line) != 0)
            return;
        info_.functions_.push_back({name, uint32_t(low), uint32_t(high), fileIndex(file), uint32_t(line)});
    }

    // Types and namespaces nest; a chain that runs deeper than any program's
    // (or loops back on itself) is damaged information, not a type.
    static constexpr int kDeepest = 200;
    class Nesting {
    public:
        explicit Nesting(DwarfReader& r) : r_(r)
        {
            // The count is shared by unit() and type(). A variable at the top of a unit already
            // stands at depth 1, so the 200th type() nested below it throws. The destructor does
            // not run for an object whose constructor threw, so the count stays raised, but the
            // error also leaves DebugInfo::read and ends the reader.
            if (++r_.depth_ > kDeepest)
                throw LoadError(r_.info_.path_ + ": damaged debug information: types nest deeper than " +
                                std::to_string(kDeepest));
        }
        ~Nesting() { --r_.depth_; }

    private:
        DwarfReader& r_;
    };

    void variable(Dwarf_Die* die)
    {
        auto address = staticAddress(die);
        std::string name = stringAttr(die, DW_AT_name);
        Dwarf_Die t;
        if (!address || name.empty() || info_.globals_.count(name) || !typeOf(die, &t))
            return;
        info_.globals_[name] = {*address, type(&t)};
    }

    int add(DebugType t)
    {
        info_.types_.push_back(std::move(t));
        return int(info_.types_.size() - 1);
    }

    // A qualified type (const, volatile) is its target; a typedef of a number
    // is the number under the typedef's name, of anything else its target.
    int type(Dwarf_Die* die)
    {
        // The DIE's offset identifies the type, so a type used by many variables is read once. A
        // type still being built is found here too, which ends a cycle through it.
        Dwarf_Off key = dwarf_dieoffset(die);
        if (auto it = seen_.find(key); it != seen_.end())
            return it->second;
        Nesting nesting(*this);
        int tag = dwarf_tag(die);
        bool qualifier = tag == DW_TAG_const_type || tag == DW_TAG_volatile_type || tag == DW_TAG_restrict_type ||
                         tag == DW_TAG_atomic_type;
        Dwarf_Die target;
        // A qualifier or typedef with no target, such as const void, falls through and becomes an
        // entry of kind Other. seen_ is filled only after the target is resolved, so a loop of
        // qualifiers and typedefs alone is ended by the depth limit instead.
        if ((qualifier || tag == DW_TAG_typedef) && typeOf(die, &target)) {
            int inner = type(&target);
            if (tag == DW_TAG_typedef && info_.types_[size_t(inner)].scalar()) {
                // The number's own entry keeps its name, as other variables may use it directly;
                // the typedef gets a renamed copy with an index of its own.
                DebugType named = info_.types_[size_t(inner)];
                named.name = stringAttr(die, DW_AT_name);
                inner = add(std::move(named));
            }
            seen_[key] = inner;
            return inner;
        }
        // The index is reserved and recorded before build runs, so that a reference back to this
        // type finds a number instead of recursing. Until the result is stored the entry is an
        // empty type of kind Other. build fills a separate object because nested calls grow
        // types_, which would invalidate a reference into it.
        int index = add({});
        seen_[key] = index;
        building_.insert(index);
        DebugType t = build(die);
        building_.erase(index);
        info_.types_[size_t(index)] = std::move(t);
        return index;
    }

    DebugType build(Dwarf_Die* die)
    {
        DebugType t;
        t.name = stringAttr(die, DW_AT_name);
        t.size = uint32_t(unsignedAttr(die, DW_AT_byte_size).value_or(0));
        switch (dwarf_tag(die)) {
        case DW_TAG_base_type: t.kind = baseKind(die); break;
        case DW_TAG_pointer_type:
        case DW_TAG_reference_type:
            t.kind = DebugType::Pointer;
            // A pointer without a stated size counts as 4 bytes.
            t.size = t.size ? t.size : 4;
            break;
        case DW_TAG_structure_type:
        case DW_TAG_class_type:
        case DW_TAG_union_type:
            // A type that is only declared keeps kind Other, so it has no fields to look up.
            if (!dwarf_hasattr(die, DW_AT_declaration)) {
                t.kind = DebugType::Struct;
                members(die, 0, t);
            }
            break;
        case DW_TAG_enumeration_type: enumeration(die, t); break;
        case DW_TAG_array_type: return array(die);
        default: break;
        }
        return t;
    }

    static DebugType::Kind baseKind(Dwarf_Die* die)
    {
        switch (unsignedAttr(die, DW_AT_encoding).value_or(0)) {
        case DW_ATE_signed:
        case DW_ATE_signed_char: return DebugType::Signed;
        case DW_ATE_unsigned:
        case DW_ATE_unsigned_char:
        case DW_ATE_UTF: return DebugType::Unsigned;
        case DW_ATE_boolean: return DebugType::Bool;
        case DW_ATE_float: return DebugType::Float;
        default: return DebugType::Other;
        }
    }

    // Members at their offsets; those of an anonymous structure or union join the enclosing one.
    void members(Dwarf_Die* die, uint32_t base, DebugType& t)
    {
        Dwarf_Die m;
        if (dwarf_child(die, &m) != 0)
            return;
        do {
            // In a do-while, continue jumps to the condition, so a skipped child still moves on to
            // its sibling.
            if (dwarf_tag(&m) != DW_TAG_member)
                continue;
            // Members without an offset attribute, as a union's may be, lie at the base.
            uint32_t offset = base + uint32_t(unsignedAttr(&m, DW_AT_data_member_location).value_or(0));
            std::string name = stringAttr(&m, DW_AT_name);
            Dwarf_Die mt;
            if (!typeOf(&m, &mt))
                continue;
            if (dwarf_hasattr(&m, DW_AT_bit_size)) {
                // Kept with type -1 rather than dropped, so that a lookup can say it is a
                // bit-field instead of calling the name unknown.
                t.members.push_back({name, offset, -1});
                continue;
            }
            int index = type(&mt);
            if (name.empty() && info_.types_[size_t(index)].kind == DebugType::Struct) {
                // An anonymous structure at offset 8 with fields at 0 and 4 adds them to the outer
                // type at 8 and 12. Each member is copied, because the inner type's own offsets
                // must stay as they are.
                for (DebugType::Member inner : info_.types_[size_t(index)].members) {
                    inner.offset += offset;
                    t.members.push_back(inner);
                }
                continue;
            }
            t.members.push_back({name, offset, index});
        } while (dwarf_siblingof(&m, &m) == 0);
    }

    void enumeration(Dwarf_Die* die, DebugType& t)
    {
        t.kind = DebugType::Enum;
        Dwarf_Die underlying;
        // Without an underlying type in the DWARF, the enumeration counts as unsigned.
        if (typeOf(die, &underlying))
            t.enumSigned = info_.types_[size_t(type(&underlying))].kind == DebugType::Signed;
        Dwarf_Die e;
        if (dwarf_child(die, &e) != 0)
            return;
        do {
            Dwarf_Attribute attr;
            Dwarf_Sword v = 0;
            if (dwarf_tag(&e) == DW_TAG_enumerator && dwarf_attr(&e, DW_AT_const_value, &attr) &&
                dwarf_formsdata(&attr, &v) == 0)
                t.enumerators.push_back({stringAttr(&e, DW_AT_name), int64_t(v)});
        } while (dwarf_siblingof(&e, &e) == 0);
    }

    // An array of N dimensions is N nested array types, the first dimension outermost.
    DebugType array(Dwarf_Die* die)
    {
        DebugType none;
        Dwarf_Die element;
        if (!typeOf(die, &element))
            return none;
        std::vector<uint32_t> dims;
        Dwarf_Die sub;
        if (dwarf_child(die, &sub) == 0)
            do {
                if (dwarf_tag(&sub) != DW_TAG_subrange_type)
                    continue;
                // A count is used as it stands, while an upper bound is the last valid index: 3
                // means 4 elements.
                if (auto count = unsignedAttr(&sub, DW_AT_count))
                    dims.push_back(uint32_t(*count));
                else if (auto upper = unsignedAttr(&sub, DW_AT_upper_bound))
                    dims.push_back(uint32_t(*upper + 1));
                else
                    dims.push_back(0);   // a flexible or unknown bound
            } while (dwarf_siblingof(&sub, &sub) == 0);
        if (dims.empty())
            return none;
        int inner = type(&element);
        // Since pointers are not followed, a sound program does not get here: a structure S can
        // hold an array of S* but not of S. The element's size would still be 0 at this point, and
        // the array's size wrong with it.
        if (building_.count(inner))
            throw LoadError(info_.path_ + ": damaged debug information: an array whose elements are the array");
        // Runs from the last dimension down to the second; the first is returned, to fill the slot
        // type() has reserved. For int a[2][3] with 4-byte ints, int[3] is added with 12 bytes,
        // and the result is 2 of those, 24 bytes.
        for (size_t d = dims.size(); d-- > 1;)
            inner = add(arrayOf(inner, dims[d]));
        return arrayOf(inner, dims[0]);
    }

    DebugType arrayOf(int element, uint32_t count) const
    {
        DebugType t;
        t.kind = DebugType::Array;
        t.element = element;
        t.count = count;
        t.size = count * info_.types_[size_t(element)].size;
        return t;
    }

    DebugInfo& info_;
    bool sources_;
    std::map<std::string, uint32_t> fileIndex_;
    std::map<Dwarf_Off, int> seen_;
    std::set<int> building_;   // types whose layout is being read
    int depth_ = 0;
};

DebugInfo DebugInfo::read(Elf* elf, const std::string& path, bool sources)
{
    DebugInfo info;
    info.path_ = path;
    // The tables hold copies of the strings and numbers, so the DWARF handle can be closed on
    // return. The Elf handle stays the caller's: dwarf_end does not close one passed in.
    std::unique_ptr<Dwarf, int (*)(Dwarf*)> dwarf(dwarf_begin_elf(elf, DWARF_C_READ, nullptr), dwarf_end);
    if (!dwarf)
        return info;
    DwarfReader reader(info, sources);
    Dwarf_Off offset = 0, next = 0;
    size_t headerSize = 0;
    while (dwarf_nextcu(dwarf.get(), offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        // offset is where the unit's header starts; its top DIE follows headerSize bytes later. If
        // that DIE cannot be read, the loop still goes on to the next unit.
        if (dwarf_offdie(dwarf.get(), offset + headerSize, &cu)) {
            reader.unit(&cu);
            if (sources)
                reader.lines(&cu);
        }
        offset = next;
    }
    // Units are read in the order of the debug section, which need not be that of the code, so the
    // order by address is made here.
    auto byAddress = [](const auto& x, const auto& y) { return x.from < y.from; };
    std::sort(info.lines_.begin(), info.lines_.end(), byAddress);
    std::sort(info.functions_.begin(), info.functions_.end(), byAddress);
    return info;
}

std::optional<int> DebugInfo::namedType(const std::string& name) const
{
    auto it = named_.find(name);
    return it == named_.end() ? std::nullopt : std::optional<int>(it->second);
}

std::string DebugInfo::describe(int index) const
{
    const DebugType& t = type(index);
    if (t.kind == DebugType::Array) {
        std::string dims;
        int inner = index;
        // Going from the outermost array inwards gives the dimensions in C's order: 2 of int[3]
        // reads "int[2][3]".
        for (; type(inner).kind == DebugType::Array; inner = type(inner).element)
            dims += "[" + std::to_string(type(inner).count) + "]";
        return describe(inner) + dims;
    }
    if (t.kind == DebugType::Pointer)
        return "pointer";
    if (t.kind == DebugType::Struct)
        return t.name.empty() ? "struct" : t.name;
    return t.name.empty() ? "unnamed type" : t.name;
}

// The same walk as locate with the reason thrown away: a malformed path or a bit-field gives none,
// just as an unknown name does.
std::optional<Variable> DebugInfo::find(const std::string& path) const
{
    try {
        return locate(path);
    } catch (const LoadError&) {
        return std::nullopt;
    }
}

Variable DebugInfo::locate(const std::string& path) const
{
    auto fail = [&](const std::string& why) { return LoadError(path_ + ": " + why); };
    // Reads a name from `at` and leaves `at` just behind it. For "::" the ++at inside the
    // condition steps over the first colon and the loop body over the second; a single ':' ends
    // the name. An empty name or one that starts with a digit throws.
    auto identifier = [&](size_t& at) {
        size_t start = at;
        while (at < path.size() && (std::isalnum(static_cast<unsigned char>(path[at])) || path[at] == '_' ||
                                    (path[at] == ':' && at + 1 < path.size() && path[at + 1] == ':' && ++at)))
            ++at;
        if (at == start || std::isdigit(static_cast<unsigned char>(path[start])))
            throw fail("bad name '" + path + "'");
        return path.substr(start, at - start);
    };
    size_t at = 0;
    std::string name = identifier(at);
    auto global = globals_.find(name);
    if (global == globals_.end()) {
        std::vector<std::string> names;
        for (const auto& g : globals_)
            names.push_back(g.first);
        throw fail(empty() ? "no debug information (the image was built without -g), so no '" + name + "'"
                           : "no global variable '" + name + "' in the debug information" + didYouMean(name, names));
    }
    Variable v{name, global->second.first, global->second.second};
    // Each turn takes one ".field" or "[n]" and narrows v to that part. With a at 0x20000100 and
    // its field b, an array of 4-byte elements, at offset 8, "a.b[2]" goes to 0x20000108 and then
    // to 0x20000110.
    while (at < path.size()) {
        const DebugType& t = type(v.type);
        if (path[at] == '.') {
            ++at;
            std::string field = identifier(at);
            if (t.kind != DebugType::Struct)
                throw fail("'" + v.path + "' (" + describe(v.type) + ") has no fields, so no '" + field + "'");
            auto m = std::find_if(t.members.begin(), t.members.end(),
                                  [&](const DebugType::Member& x) { return x.name == field; });
            if (m == t.members.end()) {
                std::vector<std::string> names;
                for (const DebugType::Member& x : t.members)
                    names.push_back(x.name);
                std::optional<std::string> meant = nearest(field, names);
                throw fail("'" + v.path + "' (" + describe(v.type) + ") has no field '" + field + "'" +
                           (meant ? ": did you mean '" + v.path + "." + *meant + "'?" : ""));
            }
            if (m->type < 0)
                throw fail("'" + v.path + "." + field + "' is a bit-field, which is not supported");
            v = {v.path + "." + field, v.address + m->offset, m->type};
        } else if (path[at] == '[') {
            size_t close = path.find(']', at);
            std::string digits = close == std::string::npos ? "" : path.substr(at + 1, close - at - 1);
            // Nine digits stay below 10^9, so neither stoul nor the cast to 32 bits can overflow.
            // A missing ']', an empty index and a sign all end here as well.
            if (digits.empty() || digits.size() > 9 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                throw fail("bad index in '" + path + "'");
            uint32_t index = uint32_t(std::stoul(digits));
            if (t.kind != DebugType::Array)
                throw fail("'" + v.path + "' (" + describe(v.type) + ") is no array");
            // A count of 0 stands for an unknown bound, such as a flexible array's, so there the
            // index goes unchecked.
            if (t.count && index >= t.count)
                throw fail("'" + v.path + "' has " + std::to_string(t.count) + " elements, so no [" + digits + "]");
            // The element of a multi-dimensional array is itself an array, so one index steps over
            // a whole row: 12 bytes for int a[2][3], and a second index then picks within it.
            v = {v.path + "[" + digits + "]", v.address + index * type(t.element).size, t.element};
            at = close + 1;
        } else {
            throw fail("bad name '" + path + "'");
        }
    }
    return v;
}

}  // namespace sim
