// The GDB remote protocol's commands over a Target: one table from a packet's
// name to its handler. The transport (GdbLink) frames the packets and runs or
// steps the target when a reply asks it to.
#pragma once

#include "Target.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::debug {

class GdbServer {
public:
    enum class Resume { None, Continue, Step, Detach, Kill };
    struct Reply {
        std::string payload;   // unescaped; framing escapes it
        Resume resume = Resume::None;
        bool send = true;      // a resume's reply is the stop that ends it
    };
    using Monitor = std::function<std::string(const std::string& command)>;

    GdbServer(Target& target, Monitor monitor) : target_(target), monitor_(std::move(monitor)) {}

    // The reply to one packet's payload, as received (escapes left in).
    Reply handle(std::string_view packet);
    // The stop reply for a halt, kept for '?'.
    std::string stopReply(const Halt& halt);
    // Breakpoints and watchpoints removed, the target detached.
    void release();

    static const std::string& targetDescription();

private:
    using Handler = Reply (GdbServer::*)(std::string_view args);
    struct Command {
        const char* name;
        bool exact;   // else a prefix: the rest of the packet is its arguments
        Handler handler;
    };
    static const Command kCommands[];

    Reply supported(std::string_view);
    Reply features(std::string_view args);
    Reply haltReason(std::string_view);
    Reply readRegisters(std::string_view);
    Reply writeRegisters(std::string_view args);
    Reply readRegister(std::string_view args);
    Reply writeRegister(std::string_view args);
    Reply readMemory(std::string_view args);
    Reply writeMemory(std::string_view args);
    Reply writeBinary(std::string_view args);
    Reply insertPoint(std::string_view args);
    Reply removePoint(std::string_view args);
    Reply cont(std::string_view args);
    Reply step(std::string_view args);
    Reply vCont(std::string_view args);
    Reply vContQuery(std::string_view);
    Reply monitor(std::string_view args);
    Reply detach(std::string_view);
    Reply kill(std::string_view);
    Reply ok(std::string_view);
    Reply attached(std::string_view);
    Reply empty(std::string_view);
    Reply reply(std::string text) { return {std::move(text)}; }
    Reply resumeFrom(std::string_view address, Resume how);
    Reply point(std::string_view args, bool insert);
    void updateWatchpoints();

    struct Point {
        int type;   // the Z packet's: 0 software, 1 hardware breakpoint, 2 write, 3 read, 4 access watchpoint
        uint32_t address;
        uint32_t length;
        bool operator==(const Point&) const = default;
    };

    Target& target_;
    Monitor monitor_;
    std::vector<Point> points_;
    std::string lastStop_ = "S05";
};

}  // namespace sim::debug
