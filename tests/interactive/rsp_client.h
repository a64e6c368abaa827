// A debugger's end of rotorsim's RSP link, for the tests: packets sent and
// read over a TCP connection to the GDB server on 127.0.0.1.
#pragma once

#include "debug/Rsp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace interactive {

// Plays the debugger over a blocking TCP socket: payloads go out framed, and received bytes pass
// through a PacketReader that turns them into events. The reader lives as long as the connection,
// so bytes that arrive beyond the packet being returned wait for the next call.
class Client {
public:
    explicit Client(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The program may not be listening yet, so the connection is tried up to 100 times, 20 ms
        // apart, about two seconds in all.
        for (int i = 0; i < 100 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Ends a silent wait after ten seconds, so that next returns "" instead of hanging the
        // test.
        timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { close(fd_); }

    // Sends bytes unframed, as Ctrl-C needs. MSG_NOSIGNAL keeps a closed connection from killing
    // the test with SIGPIPE.
    void raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send(const std::string& payload) { raw(sim::debug::frame(payload)); }
    // The next packet's payload, or "+" / "-" / "" (closed or silent).
    std::string next(bool skipAcks = true)
    {
        for (;;) {
            // Events already held come before another recv, since one read may have brought
            // several packets.
            while (auto e = reader_.next()) {
                if (e->kind == sim::debug::PacketReader::Event::Packet)
                    return e->payload;
                if (!skipAcks && e->kind == sim::debug::PacketReader::Event::Ack)
                    return "+";
                if (!skipAcks && e->kind == sim::debug::PacketReader::Event::Nak)
                    return "-";
            }
            char buffer[4096];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)   // the run's plot process ending
                continue;
            if (n <= 0)
                return "";
            reader_.feed(std::string_view(buffer, size_t(n)));
        }
    }
    // Returns the next packet whatever it answers, so earlier replies must have been read first.
    std::string ask(const std::string& payload)
    {
        send(payload);
        return next();
    }

private:
    int fd_;
    sim::debug::PacketReader reader_;
};

}  // namespace interactive
