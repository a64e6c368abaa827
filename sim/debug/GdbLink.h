// rotorsim's GDB server on a TCP port of the loopback address: it holds the
// board at reset until a debugger connects, keeps it halted (the simulated
// clock stands still) while the debugger looks, runs or steps it when told
// (at the run's pace, polled for Ctrl-C between stretches), and leaves it to
// run to the run's end when the debugger goes.
#pragma once

#include "BoardTarget.h"
#include "GdbServer.h"
#include "Rsp.h"
#include "tool/Run.h"

#include <memory>

namespace sim::debug {

class GdbLink : public tool::Participant {
public:
    // Listens on 127.0.0.1:port at once (port 0: any free one, see `port`);
    // throws InputError when it cannot.
    explicit GdbLink(int port, std::function<void(const std::string&)> note);
    ~GdbLink() override;

    int port() const { return port_; }

    void begin(Board& board, tool::RunControls& controls) override;
    bool holdsAtReset() const override { return true; }
    bool hold(Board& board) override;
    bool advance(Board& board, Ticks until, Stop& stop) override;
    void poll(Board& board) override;
    void finish(Board& board, int exitCode) override;

private:
    void serveHalted();
    bool receive(bool wait);   // false: the debugger has gone
    void send(const std::string& payload);
    void stopped(const Halt& halt);
    void hangUp();

    int listener_ = -1, peer_ = -1, port_ = 0;
    std::function<void(const std::string&)> note_;
    std::unique_ptr<BoardTarget> target_;
    std::unique_ptr<GdbServer> server_;
    tool::RunControls* controls_ = nullptr;
    PacketReader reader_;
    std::string lastSent_;
    GdbServer::Resume resume_ = GdbServer::Resume::None;
    bool halted_ = true, resumed_ = false, faultShown_ = false, interrupted_ = false;
};

}  // namespace sim::debug
