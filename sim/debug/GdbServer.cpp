/*
 * Turns the payload of a GDB packet into calls on the target and a reply. handle finds the command
 * in a table and passes the rest of the packet to its handler. Nothing here runs the board:
 * continue and step only return a Resume, and whoever called handle moves the target and then asks
 * stopReply for the text to send. points_ holds the breakpoints and watchpoints the debugger has
 * set; it feeds the target's lists and also tells stopReply which kind of breakpoint was hit.
 */
#include "GdbServer.h"

#include "Rsp.h"

#include <algorithm>
#include <cstring>

namespace sim::debug {

namespace {

constexpr const char* kMalformed = "E01";
constexpr const char* kNoAccess = "E02";
constexpr const char* kBadRegister = "E03";
// 4096 bytes make a reply of 8192 hex digits. A longer request is refused, not shortened.
constexpr size_t kMaxRead = 0x1000;
// Every instruction is checked against the breakpoints and every access
// against the watchpoints: more than a person sets would slow the board.
constexpr long kMaxBreakpoints = 64, kMaxWatchpoints = 16;
constexpr int kSigInt = 2, kSigTrap = 5, kSigSegv = 11;

// "ADDR,LENGTH" with the rest after `end` (or nothing).
struct Range {
    uint32_t address, length;
    std::string_view rest;
};

// Splits "20000000,4:deadbeef" with end ':' into address 0x20000000, length 4 and rest "deadbeef".
// With end 0 the length runs to the end of the text and rest is empty. A missing comma, a missing
// end or a bad number gives nullopt; whether rest has the stated length is for the caller to
// check.
std::optional<Range> range(std::string_view args, char end)
{
    size_t comma = args.find(',');
    size_t stop = end ? args.find(end, comma) : args.size();
    if (comma == std::string_view::npos || stop == std::string_view::npos)
        return std::nullopt;
    auto a = hexNumber(args.substr(0, comma));
    auto n = hexNumber(args.substr(comma + 1, stop - comma - 1));
    if (!a || !n)
        return std::nullopt;
    return Range{*a, *n, end ? args.substr(stop + 1) : std::string_view{}};
}

// Takes the bytes as they lie in memory, so the host must be little-endian too: 0x08000100 becomes
// "00010008".
std::string word(uint32_t v) { return toHex(&v, 4); }   // target byte order: little-endian

}  // namespace

// An exact entry must be the whole packet; the others match as a prefix and get what follows as
// arguments. The first match wins. No name here begins another, so the order is free, but a longer
// name that starts with a non-exact one would have to stand before it.
const GdbServer::Command GdbServer::kCommands[] = {
    {"qSupported", false, &GdbServer::supported},
    {"qXfer:features:read:", false, &GdbServer::features},
    {"qAttached", false, &GdbServer::attached},
    {"qC", true, &GdbServer::empty},
    {"qfThreadInfo", true, &GdbServer::empty},
    {"qsThreadInfo", true, &GdbServer::empty},
    {"qSymbol", false, &GdbServer::ok},
    {"qRcmd,", false, &GdbServer::monitor},
    {"vCont?", true, &GdbServer::vContQuery},
    {"vCont;", false, &GdbServer::vCont},
    {"?", true, &GdbServer::haltReason},
    {"g", true, &GdbServer::readRegisters},
    {"G", false, &GdbServer::writeRegisters},
    {"p", false, &GdbServer::readRegister},
    {"P", false, &GdbServer::writeRegister},
    {"m", false, &GdbServer::readMemory},
    {"M", false, &GdbServer::writeMemory},
    {"X", false, &GdbServer::writeBinary},
    {"Z", false, &GdbServer::insertPoint},
    {"z", false, &GdbServer::removePoint},
    {"c", false, &GdbServer::cont},
    {"s", false, &GdbServer::step},
    {"H", false, &GdbServer::ok},
    {"T", false, &GdbServer::ok},
    {"D", false, &GdbServer::detach},
    {"k", true, &GdbServer::kill},
};

// GDB numbers the registers in the order they are listed, so this order must match the table in
// BoardTarget.cpp: r0 to r12 are 0 to 12, sp 13, lr 14, pc 15, xpsr 16, msp 17, psp 18, primask 19
// and control 20. The text is built once and stays the same, as the debugger fetches it in pieces
// by offset.
const std::string& GdbServer::targetDescription()
{
    static const std::string xml = [] {
        std::string regs;
        auto reg = [&](const char* name, const char* type = "uint32") {
            regs += std::string("    <reg name=\"") + name + "\" bitsize=\"32\" type=\"" + type + "\"/>\n";
        };
        std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                           "<target version=\"1.0\">\n  <architecture>arm</architecture>\n"
                           "  <feature name=\"org.gnu.gdb.arm.m-profile\">\n";
        for (int r = 0; r <= 12; ++r)
            reg(("r" + std::to_string(r)).c_str());
        reg("sp", "data_ptr");
        reg("lr");
        reg("pc", "code_ptr");
        reg("xpsr");
        text += regs + "  </feature>\n  <feature name=\"org.gnu.gdb.arm.m-system\">\n";
        // The lambda appends to regs, so it is emptied for each feature; otherwise the registers
        // above would be listed twice.
        regs.clear();
        reg("msp", "data_ptr");
        reg("psp", "data_ptr");
        text += regs + "  </feature>\n  <feature name=\"org.rotorfw.arm.m0-special\">\n";
        regs.clear();
        reg("primask");
        reg("control");
        return text + regs + "  </feature>\n</target>\n";
    }();
    return xml;
}

GdbServer::Reply GdbServer::handle(std::string_view packet)
{
    for (const Command& c : kCommands) {
        size_t n = std::strlen(c.name);
        if (c.exact ? packet == c.name : packet.substr(0, n) == c.name)
            return (this->*c.handler)(packet.substr(n));
    }
    // An empty reply is how the protocol says a packet is unknown, and GDB then falls back to
    // another or does without.
    return reply("");   // not supported
}

GdbServer::Reply GdbServer::supported(std::string_view)
{
    char features[128];
    std::snprintf(features, sizeof features, "PacketSize=%zx;qXfer:features:read+;swbreak+;hwbreak+;vContSupported+",
                  PacketReader::kMaxPacket);
    return reply(features);
}

// "target.xml:OFFSET,LENGTH": a window of the description, 'm' when more follows, 'l' for the last.
GdbServer::Reply GdbServer::features(std::string_view args)
{
    constexpr std::string_view kAnnex = "target.xml:";
    if (args.substr(0, kAnnex.size()) != kAnnex)
        return reply("E00");
    auto r = range(args.substr(kAnnex.size()), 0);
    if (!r)
        return reply(kMalformed);
    const std::string& xml = targetDescription();
    // An offset at or past the end is no error: it tells the debugger that it has everything.
    if (r->address >= xml.size())
        return reply("l");
    // substr cuts the length at the end of the text, so the last window may be shorter than asked
    // for.
    std::string part = xml.substr(r->address, r->length);
    return reply((r->address + part.size() < xml.size() ? "m" : "l") + part);
}

// Repeats the text stopReply built last, without asking the target.
GdbServer::Reply GdbServer::haltReason(std::string_view) { return reply(lastStop_); }

GdbServer::Reply GdbServer::readRegisters(std::string_view)
{
    std::string out;
    for (int r = 0; r < kRegisterCount; ++r)
        out += word(target_.reg(r));
    return reply(out);
}

// Takes registers from number 0 up, four little-endian bytes each. Fewer than kRegisterCount are
// accepted and the rest keep their values: 8 bytes set r0 and r1 only. The size is checked before
// the first register changes.
GdbServer::Reply GdbServer::writeRegisters(std::string_view args)
{
    auto bytes = fromHex(args);
    if (!bytes || bytes->size() % 4 || bytes->size() > 4 * kRegisterCount)
        return reply(kMalformed);
    for (size_t r = 0; r < bytes->size() / 4; ++r) {
        uint32_t v;
        std::memcpy(&v, bytes->data() + 4 * r, 4);
        target_.setReg(int(r), v);
    }
    return reply("OK");
}

GdbServer::Reply GdbServer::readRegister(std::string_view args)
{
    auto n = hexNumber(args);
    if (!n)
        return reply(kMalformed);
    // A well-formed number outside the table gets its own error, and the check keeps it from
    // indexing past the target's registers.
    return reply(*n < kRegisterCount ? word(target_.reg(int(*n))) : kBadRegister);
}

GdbServer::Reply GdbServer::writeRegister(std::string_view args)
{
    // "f=01010008" sets register 15 to 0x08000101: the number is hex, the value is bytes in target
    // order. Without '=' the whole text is taken as the number, and the missing bytes make it
    // malformed.
    size_t eq = args.find('=');
    auto n = hexNumber(args.substr(0, eq));
    auto bytes = eq == std::string_view::npos ? std::nullopt : fromHex(args.substr(eq + 1));
    if (!n || !bytes || bytes->size() != 4)
        return reply(kMalformed);
    if (*n >= kRegisterCount)
        return reply(kBadRegister);
    uint32_t v;
    std::memcpy(&v, bytes->data(), 4);
    target_.setReg(int(*n), v);
    return reply("OK");
}

GdbServer::Reply GdbServer::readMemory(std::string_view args)
{
    auto r = range(args, 0);
    if (!r || r->length > kMaxRead)
        return reply(kMalformed);
    if (r->length == 0)
        return reply("");   // no bytes, as two hex digits a byte
    std::vector<uint8_t> bytes(r->length);
    if (!target_.read(r->address, bytes.data(), bytes.size()))
        return reply(kNoAccess);
    return reply(toHex(bytes.data(), bytes.size()));
}

GdbServer::Reply GdbServer::writeMemory(std::string_view args)
{
    auto r = range(args, ':');
    auto bytes = r ? fromHex(r->rest) : std::nullopt;
    // Data that does not fill the stated length exactly is refused before anything is written. It
    // also catches a bad range, as bytes is then nullopt.
    if (!bytes || bytes->size() != r->length)
        return reply(kMalformed);
    return reply(bytes->empty() || target_.write(r->address, bytes->data(), bytes->size()) ? "OK" : kNoAccess);
}

GdbServer::Reply GdbServer::writeBinary(std::string_view args)
{
    auto r = range(args, ':');
    auto bytes = r ? unescape(r->rest) : std::nullopt;
    if (!bytes || bytes->size() != r->length)
        return reply(kMalformed);
    // GDB probes for this packet with a write of no bytes; that is answered OK without touching
    // the target, whatever the address.
    bool ok = bytes->empty() || target_.write(r->address, reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    return reply(ok ? "OK" : kNoAccess);
}

GdbServer::Reply GdbServer::insertPoint(std::string_view args) { return point(args, true); }
GdbServer::Reply GdbServer::removePoint(std::string_view args) { return point(args, false); }

// "TYPE,ADDR,KIND": for a breakpoint KIND is the instruction's size, for a watchpoint the range's.
GdbServer::Reply GdbServer::point(std::string_view args, bool insert)
{
    // The first comma ends the type; range splits the address and kind after it.
    size_t comma = args.find(',');
    if (comma == std::string_view::npos)
        return reply(kMalformed);
    auto type = hexNumber(args.substr(0, comma));
    auto r = range(args.substr(comma + 1), 0);
    // Types 0 and 1 are software and hardware breakpoints, 2 to 4 are write, read and access
    // watchpoints. The upper limit also keeps the table index in updateWatchpoints within bounds.
    if (!type || *type > 4 || !r || r->length == 0)
        return reply(kMalformed);
    // A breakpoint loses the Thumb bit, so that 0x08000101 is kept as 0x08000100 and can equal the
    // pc. A watchpoint may start at any byte and keeps its address.
    Point p{int(*type), r->address & (*type < 2 ? ~1u : ~0u), r->length};
    auto at = std::find(points_.begin(), points_.end(), p);
    bool breakpoint = p.type < 2;
    long most = breakpoint ? kMaxBreakpoints : kMaxWatchpoints;
    // Both breakpoint types share one limit and the three watchpoint types another. A point that
    // is already set passes even at the limit, since it adds nothing.
    if (insert && at == points_.end() &&
        std::count_if(points_.begin(), points_.end(), [&](const Point& q) { return (q.type < 2) == breakpoint; }) >= most)
        return reply("E.at most " + std::to_string(most) + (breakpoint ? " breakpoints" : " watchpoints") +
                     " at once");
    if (insert && at == points_.end())
        points_.push_back(p);
    // Setting a point twice or removing one that is not there still ends in OK: the debugger may
    // repeat a packet after a lost reply.
    if (!insert && at != points_.end())
        points_.erase(at);
    // The target replaces its whole list, so it is built anew from points_. Both breakpoint types
    // become plain addresses and no memory is patched; an address set as both types stays a
    // breakpoint until both are removed.
    std::vector<uint32_t> breakpoints;
    for (const Point& q : points_)
        if (q.type < 2)
            breakpoints.push_back(q.address);
    target_.setBreakpoints(breakpoints);
    if (p.type >= 2)
        updateWatchpoints();
    return reply("OK");
}

void GdbServer::updateWatchpoints()
{
    // Indexed by packet type minus 2, so the order is that of types 2, 3 and 4.
    static constexpr Watchpoint::Kind kKind[] = {Watchpoint::Write, Watchpoint::Read, Watchpoint::Access};
    std::vector<Watchpoint> watchpoints;
    for (const Point& q : points_)
        if (q.type >= 2)
            watchpoints.push_back({q.address, q.length, kKind[q.type - 2]});
    target_.setWatchpoints(watchpoints);
}

// Shared by continue and step. An address, if given, becomes the pc before the target moves; a bad
// one is answered with an error and leaves the target halted. Otherwise nothing is sent now,
// because the answer to a resume is the stop reply that follows the next halt.
GdbServer::Reply GdbServer::resumeFrom(std::string_view address, Resume how)
{
    if (!address.empty()) {
        auto a = hexNumber(address);
        if (!a)
            return reply(kMalformed);
        target_.setReg(15, *a);
    }
    return {"", how, false};
}

GdbServer::Reply GdbServer::cont(std::string_view args) { return resumeFrom(args, Resume::Continue); }
GdbServer::Reply GdbServer::step(std::string_view args) { return resumeFrom(args, Resume::Step); }

// GDB uses vCont only when c, C, s and S are all offered, so the signal forms are listed although
// their signal is ignored.
GdbServer::Reply GdbServer::vContQuery(std::string_view) { return reply("vCont;c;C;s;S;t"); }

// One thread: the first action decides ("s:1;c" steps). A signal to deliver is dropped.
GdbServer::Reply GdbServer::vCont(std::string_view args)
{
    // 0 stands for an empty action list and falls to the malformed case, so args[0] is read only
    // when it exists.
    switch (args.empty() ? 0 : args[0]) {
    case 'c':
    case 'C': return {"", Resume::Continue, false};
    case 's':
    case 'S': return {"", Resume::Step, false};
    case 't': return reply("OK");   // it is stopped already
    default: return reply(kMalformed);
    }
}

GdbServer::Reply GdbServer::monitor(std::string_view args)
{
    auto bytes = fromHex(args);
    if (!bytes)
        return reply(kMalformed);
    // The command arrives as hex and its output goes back the same way, ended by a newline: "ok"
    // is sent as "6f6b0a". No output gives a plain OK, since an empty reply would mean the command
    // is not supported.
    std::string out = monitor_(std::string(bytes->begin(), bytes->end()));
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return reply(out.empty() ? "OK" : toHex(out));
}

GdbServer::Reply GdbServer::detach(std::string_view) { return {"OK", Resume::Detach}; }
GdbServer::Reply GdbServer::kill(std::string_view) { return {"OK", Resume::Kill}; }
GdbServer::Reply GdbServer::ok(std::string_view) { return reply("OK"); }
GdbServer::Reply GdbServer::attached(std::string_view) { return reply("1"); }   // detach, never kill, on quit
GdbServer::Reply GdbServer::empty(std::string_view) { return reply(""); }

// Builds the text for a halt and keeps it for haltReason. A software breakpoint gives
// "T05swbreak:;", a write watchpoint at 0x20000010 "T05watch:20000010;", and a finished step just
// "T05".
std::string GdbServer::stopReply(const Halt& halt)
{
    auto signal = [](int n) {
        uint8_t s = uint8_t(n);
        return toHex(&s, 1);
    };
    std::string why;
    switch (halt.kind) {
    case Halt::Breakpoint: {
        // The halt tells only the address, so the type is looked up in points_. Where both types
        // are set at one address, it is reported as software.
        bool soft = std::any_of(points_.begin(), points_.end(),
                                [&](const Point& p) { return p.type == 0 && p.address == halt.address; });
        why = soft ? "swbreak:;" : "hwbreak:;";
        break;
    }
    case Halt::Watchpoint: {
        // Indexed by halt.watch, so the names must keep the order of Watchpoint::Kind.
        static constexpr const char* kName[] = {"watch", "rwatch", "awatch"};
        // Room for eight hex digits, the semicolon and the final zero.
        char text[16];
        std::snprintf(text, sizeof text, "%x;", halt.address);
        why = std::string(kName[halt.watch]) + ":" + text;
        break;
    }
    default: break;
    }
    // Ctrl-C shows as SIGINT and a fault as SIGSEGV; the other halts are SIGTRAP, which GDB takes
    // as a normal stop.
    int sig = halt.kind == Halt::Interrupted ? kSigInt : halt.kind == Halt::Fault ? kSigSegv : kSigTrap;
    lastStop_ = "T" + signal(sig) + why;
    return lastStop_;
}

// Undoes what the debugger set up. points_ is emptied along with the target's lists so that they
// agree, as the next change to a point would send the old ones again.
void GdbServer::release()
{
    points_.clear();
    target_.setBreakpoints({});
    target_.setWatchpoints({});
    target_.attach(false);
}

}  // namespace sim::debug
