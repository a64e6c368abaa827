// Fuzz target of the GDB remote protocol: bytes from a debugger are framed
// into packets, and each packet is answered by the server over the board.
// Any bytes give replies, never a crash; a reply fits the packet size.
#include "Board.h"
#include "rotorfw_image.h"
#include "debug/BoardTarget.h"
#include "debug/GdbServer.h"
#include "debug/Rsp.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::Board board(rotorfwImage());
    sim::debug::BoardTarget target(board);
    sim::debug::GdbServer server(target, [](const std::string& command) { return command.size() < 8 ? "" : "OK"; });
    sim::debug::PacketReader reader;
    reader.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    while (auto event = reader.next()) {
        if (event->kind != sim::debug::PacketReader::Event::Packet)
            continue;
        sim::debug::GdbServer::Reply reply = server.handle(event->payload);
        if (reply.payload.size() > 2 * sim::debug::PacketReader::kMaxPacket)
            std::abort();
        if (reply.resume == sim::debug::GdbServer::Resume::Step)
            server.stopReply(target.step());
    }
    server.release();
    return 0;
}
