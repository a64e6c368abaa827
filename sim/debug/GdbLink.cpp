/*
 * Carries GDB packets between one TCP connection and a GdbServer, and moves the board as the
 * debugger asks. begin accepts the connection; hold then answers packets while halted_ is set,
 * advance runs stretches once a packet has cleared it, and poll looks for Ctrl-C in between. A
 * halt to report goes through stopped, which sets halted_ again and sends the stop reply. A
 * negative peer_ means no debugger, and then hold, advance and poll leave the board alone.
 */
#include "GdbLink.h"

#include "Monitor.h"
#include "tool/Interrupt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim::debug {

namespace {

// Waits for `fd` to have something to read; false when SIGINT or SIGTERM came first.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // A signal makes poll fail with EINTR; unless it is one that ends the run, the wait starts
    // again.
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR || tool::interrupted())
            return false;
    return true;
}

}  // namespace

GdbLink::GdbLink(int port, std::function<void(const std::string&)> note) : note_(std::move(note))
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(listener_, 1) ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size))
        throw tool::InputError("--gdb " + std::to_string(port) + ": cannot listen on 127.0.0.1:" +
                               std::to_string(port) + " (" + std::strerror(errno) + ")");
    // getsockname has filled in the bound address, so this is the real port even when 0 was asked
    // for.
    port_ = ntohs(a.sin_port);
}

GdbLink::~GdbLink()
{
    if (peer_ >= 0)
        close(peer_);
    if (listener_ >= 0)
        close(listener_);
}

void GdbLink::begin(Board& board, tool::RunControls& controls)
{
    controls_ = &controls;
    target_ = std::make_unique<BoardTarget>(board);
    server_ = std::make_unique<GdbServer>(*target_, [&board, &controls](const std::string& command) {
        return monitor(command, board, controls);
    });
    note_("waiting for a debugger on 127.0.0.1:" + std::to_string(port_) + " (gdb: target remote :" +
          std::to_string(port_) + ")");
    if (readable(listener_))
        peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // One debugger per run: once the listener is closed, no second one can connect.
    close(listener_);
    listener_ = -1;
    if (peer_ < 0 && tool::interrupted())
        return;   // the run ends before it starts
    if (peer_ < 0)
        throw std::runtime_error(std::string("--gdb: accept failed: ") + std::strerror(errno));
    int one = 1;
    // Packets are small and mostly wait for an answer, so Nagle's algorithm would only delay them.
    setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    target_->attach(true);
    note_("debugger connected; the board is halted at " + Clock::format(board.now()));
}

bool GdbLink::hold(Board&)
{
    if (peer_ < 0 || !halted_)
        return false;
    serveHalted();
    // Reporting the step sets halted_ again, so the next hold serves the debugger once more.
    if (resume_ == GdbServer::Resume::Step)
        stopped(target_->step());
    return true;
}

bool GdbLink::advance(Board&, Ticks until, Stop& stop)
{
    if (peer_ < 0)
        return false;
    Halt h = target_->run(until, resumed_);
    // Only the first stretch after a resume may start on a breakpoint; later ones must halt there.
    resumed_ = false;
    if (h.kind == Halt::Fault && faultShown_) {
        stop = {Stop::DefaultHandler, h.text};   // continued past a fault: the run ends
        return true;
    }
    if (h.kind != Halt::Running)
        stopped(h);
    return true;
}

// While the board runs only Ctrl-C means anything: it halts the board where it stands.
void GdbLink::poll(Board&)
{
    if (peer_ < 0 || halted_)
        return;
    if (!receive(false))
        hangUp();
    else if (interrupted_)
        stopped(Halt(Halt::Interrupted));
}

void GdbLink::stopped(const Halt& halt)
{
    // Remembered so that the first fault halts for a look, while running on into another ends the
    // run in advance.
    faultShown_ = halt.kind == Halt::Fault;
    if (faultShown_)
        note_(halt.text);
    halted_ = true;
    interrupted_ = false;
    if (peer_ >= 0)
        send(server_->stopReply(halt));
}

// Answers packets until one resumes the target or the debugger goes.
void GdbLink::serveHalted()
{
    // Stays None when a signal ends the wait, so that hold does not repeat an earlier step.
    resume_ = GdbServer::Resume::None;
    while (peer_ >= 0) {
        // Packets already buffered are answered before blocking for more.
        while (auto e = reader_.next()) {
            switch (e->kind) {
            case PacketReader::Event::Packet: {
                ::send(peer_, "+", 1, MSG_NOSIGNAL);
                GdbServer::Reply r = server_->handle(e->payload);
                // A continue or step has no reply yet: the debugger waits for the one that stopped
                // sends.
                if (r.send)
                    send(r.payload);
                resume_ = r.resume;
                if (r.resume == GdbServer::Resume::Detach || r.resume == GdbServer::Resume::Kill) {
                    if (r.resume == GdbServer::Resume::Kill)
                        controls_->end();
                    hangUp();
                    return;
                }
                if (r.resume != GdbServer::Resume::None) {
                    halted_ = false;
                    resumed_ = true;
                    return;
                }
                break;
            }
            case PacketReader::Event::BadChecksum: ::send(peer_, "-", 1, MSG_NOSIGNAL); break;
            case PacketReader::Event::Nak: ::send(peer_, lastSent_.data(), lastSent_.size(), MSG_NOSIGNAL); break;
            default: break;   // an ack, or Ctrl-C while already halted
            }
        }
        if (!receive(true))
            hangUp();
        if (tool::interrupted())
            return;
    }
}

// Feeds what has arrived to reader_. Nothing to read, or a signal in the way, still counts as
// true; an orderly close (recv gives 0) or any other error gives false.
bool GdbLink::receive(bool wait)
{
    if (wait && !readable(peer_))
        return true;   // interrupted: serveHalted lets the run end
    char buffer[4096];
    ssize_t n = recv(peer_, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
    if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    reader_.feed(std::string_view(buffer, size_t(n)));
    if (!wait) {   // while running, only Ctrl-C means anything
        while (auto e = reader_.next())
            interrupted_ |= e->kind == PacketReader::Event::Interrupt;
    }
    return true;
}

void GdbLink::send(const std::string& payload)
{
    // Kept framed, to be sent again on a Nak. MSG_NOSIGNAL makes a vanished peer an error instead
    // of a SIGPIPE; a later receive notices the loss.
    lastSent_ = frame(payload);
    ::send(peer_, lastSent_.data(), lastSent_.size(), MSG_NOSIGNAL);
}

void GdbLink::hangUp()
{
    if (peer_ < 0)
        return;
    close(peer_);
    peer_ = -1;
    // Clears the breakpoints and watchpoints, which could otherwise stop the board with no one
    // there to resume it.
    server_->release();
    note_("debugger gone; the board runs on to the run's end");
}

// A debugger waiting for the target to stop hears that it exited.
void GdbLink::finish(Board&, int exitCode)
{
    // With halted_ set the last stop has been reported already and no reply is awaited.
    if (peer_ >= 0 && !halted_) {
        // The packet carries one byte as two hex digits: exit code 1 goes out as "W01".
        uint8_t code = uint8_t(exitCode);
        send("W" + toHex(&code, 1));
    }
    if (peer_ >= 0) {
        close(peer_);
        peer_ = -1;
    }
}

}  // namespace sim::debug
