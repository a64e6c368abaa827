/*
 * Turns payloads into framed packets, and the debugger's byte stream back into events.
 * PacketReader is a state machine whose state, partial payload and check digits outlast a call to
 * feed, so a packet may arrive split at any byte; finished events queue until next hands them out
 * in order. Their payloads keep the escapes, because the checksum covers the bytes as sent, and
 * unescape is a separate step for whoever reads them.
 */
#include "Rsp.h"

namespace sim::debug {

namespace {

constexpr char kEscape = '}';
constexpr uint8_t kEscapeXor = 0x20;
constexpr char kInterrupt = 0x03;

bool needsEscape(char c) { return c == '#' || c == '$' || c == kEscape || c == '*'; }

int digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint8_t checksum(std::string_view payload)
{
    uint8_t sum = 0;
    for (char c : payload)
        sum = uint8_t(sum + uint8_t(c));
    return sum;
}

std::string frame(std::string_view payload)
{
    std::string body = escape(payload);
    // Summed after escaping, since the receiver checks the bytes on the wire. "OK" gives 0x4F +
    // 0x4B = 0x9A, so the packet is "$OK#9a".
    uint8_t sum = checksum(body);
    return "$" + body + "#" + toHex(&sum, 1);
}

std::string escape(std::string_view binary)
{
    std::string out;
    out.reserve(binary.size());
    for (char c : binary) {
        if (needsEscape(c)) {
            out += kEscape;
            // '#' (0x23) goes out as '}' and 0x03; the same XOR in unescape brings it back.
            out += char(c ^ kEscapeXor);
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != kEscape) {
            out += escaped[i];
            continue;
        }
        if (++i == escaped.size())
            return std::nullopt;
        out += char(escaped[i] ^ kEscapeXor);
    }
    return out;
}

std::string toHex(const void* data, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = static_cast<const uint8_t*>(data)[i];
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string toHex(std::string_view text) { return toHex(text.data(), text.size()); }

std::optional<std::vector<uint8_t>> fromHex(std::string_view hex)
{
    if (hex.size() % 2)
        return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

std::optional<uint32_t> hexNumber(std::string_view hex)
{
    // Eight digits fill the 32 bits exactly, so the shift below loses none of them.
    if (hex.empty() || hex.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : hex) {
        int d = digit(c);
        if (d < 0)
            return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return v;
}

void PacketReader::feed(std::string_view bytes)
{
    for (char c : bytes) {
        switch (state_) {
        case State::Idle:
            if (c == '$') {
                payload_.clear();
                state_ = State::Payload;
            } else if (c == kInterrupt) {
                events_.push_back({Event::Interrupt, ""});
            } else if (c == '+') {
                events_.push_back({Event::Ack, ""});
            } else if (c == '-') {
                events_.push_back({Event::Nak, ""});
            }
            break;   // anything else between packets is line noise
        case State::Payload:
        case State::Escaped:
            if (c == '#' && state_ == State::Payload) {
                state_ = State::Check1;
                break;
            }
            if (c == '$' && state_ == State::Payload) {   // a new start: the debugger gave up on the last one
                payload_.clear();
                break;
            }
            // An escape lasts one byte: whatever follows '}' is payload, so a '#' there does not
            // end the packet and a second '}' does not start another escape.
            state_ = c == kEscape && state_ == State::Payload ? State::Escaped : State::Payload;
            // Storage stops at kMaxPacket + 1 bytes, which bounds the memory a packet without an
            // end can take and still fails the size test in Check2.
            if (payload_.size() <= kMaxPacket)   // one more marks it too long
                payload_ += c;
            break;
        case State::Check1:
            check_ = c;
            state_ = State::Check2;
            break;
        case State::Check2: {
            check_ += c;
            auto sum = hexNumber(check_);
            bool good = check_.size() == 2 && sum && *sum == checksum(payload_) && payload_.size() <= kMaxPacket;
            events_.push_back({good ? Event::Packet : Event::BadChecksum, good ? payload_ : ""});
            state_ = State::Idle;
            break;
        }
        }
    }
}

std::optional<PacketReader::Event> PacketReader::next()
{
    // Taken events keep their slots until the queue is drained; only then are the vector and the
    // index reset together.
    if (taken_ == events_.size()) {
        events_.clear();
        taken_ = 0;
        return std::nullopt;
    }
    return std::move(events_[taken_++]);
}

}  // namespace sim::debug
