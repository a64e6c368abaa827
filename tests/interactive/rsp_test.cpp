// The remote protocol's framing on its own: checksums, escapes, hex, and the
// reader that splits the debugger's bytes into packets, acks and Ctrl-C.
#include "debug/Rsp.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::debug;
using Kind = PacketReader::Event::Kind;

// Exercises the framing functions and the packet reader on literal byte strings, with no
// connection. The reader is fed bytes in pieces and then drained of events, and what it holds
// between feeds is part of what is tested.
TEST(Rsp, FramesWithTheModulo256SumOfTheEscapedPayload)
{
    // The sum covers the bytes as sent and keeps its low eight bits: OK is 0x4f + 0x4b = 0x9a, and
    // a#b is 0x61 + 0x7d + 0x03 + 0x62 = 0x143, sent as 43.
    struct Case {
        std::string payload, framed;
    } cases[] = {
        {"", "$#00"},
        {"OK", "$OK#9a"},
        {"g", "$g#67"},
        {"S05", "$S05#b8"},
        {"a#b", "$a}\x03" "b#43"},           // '#' travels as '}' 0x03, summed as sent
        {"$}*", "$}\x04}]}\x0a#e2"},
        {std::string(300, 'z'), "$" + std::string(300, 'z') + "#f8"},   // 300 x 0x7a wraps past 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(frame(c.payload), c.framed);
    }
}

TEST(Rsp, EscapeAndUnescapeAreInverseForEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    std::string escaped = escape(all);
    EXPECT_EQ(escaped.size(), all.size() + 4) << "exactly # $ } * are escaped";
    EXPECT_EQ(escaped.find('#'), std::string::npos);
    EXPECT_EQ(escaped.find('$'), std::string::npos);
    EXPECT_EQ(unescape(escaped), all);
    EXPECT_EQ(unescape("ab}"), std::nullopt) << "an escape with nothing after it";
}

TEST(Rsp, HexBothWaysAndItsBadForms)
{
    uint32_t word = 0x12345678;
    EXPECT_EQ(toHex(&word, 4), "78563412");
    EXPECT_EQ(fromHex("00fFa5"), (std::vector<uint8_t>{0x00, 0xFF, 0xA5}));
    // An odd number of digits is refused as well as a character that is not hex.
    for (const char* bad : {"0", "0g", "zz", "123"})
        EXPECT_EQ(fromHex(bad), std::nullopt) << bad;
    EXPECT_EQ(hexNumber("10000abc"), 0x10000ABCu);
    // Nine digits do not fit 32 bits, and a sign is refused, where strtoul would take it.
    for (const char* bad : {"", "123456789", "x1", "-1"})
        EXPECT_EQ(hexNumber(bad), std::nullopt) << bad;
}

// Drains the reader until it has no complete event left; an unfinished packet stays inside it.
std::vector<PacketReader::Event> events(PacketReader& r)
{
    std::vector<PacketReader::Event> out;
    while (auto e = r.next())
        out.push_back(*e);
    return out;
}

TEST(Rsp, ReaderSplitsPacketsAcksAndInterruptsAcrossAnyChunking)
{
    // The '+' within the first payload is no ack, and the junk between packets gives no event, so
    // six events remain.
    const std::string stream = std::string("+$qSupported:multiprocess+#c6-") + char(0x03) + "$m0,4#fd" + "junk$X0,1:}]#f9";
    // Every way of cutting the stream in two gives the same events.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        PacketReader r;
        r.feed(stream.substr(0, cut));
        // Drained between the two feeds, so a packet cut in half must survive an empty answer from
        // next.
        auto first = events(r);
        r.feed(stream.substr(cut));
        auto all = events(r);
        all.insert(all.begin(), first.begin(), first.end());
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ASSERT_EQ(all.size(), 6u);
        EXPECT_EQ(all[0].kind, Kind::Ack);
        EXPECT_EQ(all[1].kind, Kind::Packet);
        EXPECT_EQ(all[1].payload, "qSupported:multiprocess+");
        EXPECT_EQ(all[2].kind, Kind::Nak);
        EXPECT_EQ(all[3].kind, Kind::Interrupt);
        EXPECT_EQ(all[4].payload, "m0,4");
        EXPECT_EQ(all[5].kind, Kind::Packet);
        EXPECT_EQ(all[5].payload, "X0,1:}]") << "escapes stay for the command to undo";
    }
}

TEST(Rsp, ReaderRefusesBadChecksumsAndKeepsGoing)
{
    PacketReader r;
    // The two characters after the third '#' are "6$", so the last packet loses its start and its
    // "g#67" gives no event.
    r.feed("$g#00$g#zz$g#6$g#67");
    auto e = events(r);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, Kind::BadChecksum);
    EXPECT_EQ(e[1].kind, Kind::BadChecksum);
    EXPECT_EQ(e[2].kind, Kind::BadChecksum) << "'#6$' is no checksum; the packet after it is lost with it";
    r.feed("$g#67");
    e = events(r);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, Kind::Packet);
}

TEST(Rsp, ReaderRestartsOnANewStartAndBoundsAHugePacket)
{
    PacketReader r;
    // A '$' within a packet starts afresh, and the unfinished one is dropped without an event.
    r.feed("$m0,4$g#67");
    auto e = events(r);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].payload, "g");
    r.feed("$" + std::string(100000, 'a') + "#00");
    e = events(r);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, Kind::BadChecksum) << "an oversized packet is refused, not stored";
    for (size_t size : {PacketReader::kMaxPacket, PacketReader::kMaxPacket + 1}) {
        std::string payload(size, 'a');
        // frame gives a correct checksum, and 'a' needs no escape, so the refusal one byte past
        // the limit is due to size alone.
        r.feed(frame(payload));
        e = events(r);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].kind, size == PacketReader::kMaxPacket ? Kind::Packet : Kind::BadChecksum) << size;
    }
}

}  // namespace
