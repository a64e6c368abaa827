// The GDB remote serial protocol's framing: "$payload#cs" packets with a
// modulo-256 checksum in two hex digits, acknowledged by '+' (or '-' for a bad
// checksum); '}' escapes '#', '$', '}' and '*' as the byte XOR 0x20; a lone
// 0x03 between packets is the debugger's interrupt (Ctrl-C).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::debug {

uint8_t checksum(std::string_view payload);
std::string frame(std::string_view payload);   // escapes the payload as it frames it

std::string escape(std::string_view binary);
// Undoes `escape`; none for a '}' with nothing after it.
std::optional<std::string> unescape(std::string_view escaped);

std::string toHex(const void* data, size_t size);
std::string toHex(std::string_view text);
// Pairs of hex digits to bytes; none for an odd length or a bad digit.
std::optional<std::vector<uint8_t>> fromHex(std::string_view hex);
// A hex number of at most 8 digits; none when empty or not hex.
std::optional<uint32_t> hexNumber(std::string_view hex);

// Splits the bytes from the debugger into what they say.
class PacketReader {
public:
    struct Event {
        enum Kind {
            Packet,        // a packet with a good checksum: its payload, escapes left in
            BadChecksum,   // a packet to be answered with '-'
            Interrupt,     // Ctrl-C
            Ack,
            Nak,           // the debugger asks for the last reply again
        } kind;
        std::string payload;
    };

    static constexpr size_t kMaxPacket = 0x4000;   // the PacketSize the server announces

    void feed(std::string_view bytes);
    std::optional<Event> next();

private:
    enum class State { Idle, Payload, Escaped, Check1, Check2 } state_ = State::Idle;
    std::string payload_;
    std::string check_;
    std::vector<Event> events_;
    size_t taken_ = 0;
};

}  // namespace sim::debug
