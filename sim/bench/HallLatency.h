// The time from a Hall edge (the port-2 interrupt pending) to the last gate
// write of its commutation, in core cycles at the chip's costs, from the bus
// trace: for one edge a test makes, or for every edge of a running board.
#pragma once

#include "Board.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace bench {

// The six gate match registers in the order H1, L1, H2, L2, H3, L3.
constexpr uint32_t kGateRegs[6] = {0x40014020, 0x40014024, 0x4000C018, 0x4000C01C, 0x40018018, 0x4001801C};

inline bool isGateReg(uint32_t address)
{
    return std::find(std::begin(kGateRegs), std::end(kGateRegs), address) != std::end(kGateRegs);
}

// Cycles from `edge` to the last gate write of `trace` (in time order) within
// `window` after it; -1 when there is none.
inline int64_t edgeToLastGateWrite(const sim::Board& board, const std::vector<sim::Access>& trace, sim::Ticks edge,
                                   sim::Ticks window)
{
    auto it = std::lower_bound(trace.begin(), trace.end(), edge,
                               [](const sim::Access& a, sim::Ticks t) { return a.time < t; });
    int64_t last = -1;
    for (; it != trace.end() && it->time < edge + window; ++it)
        if (it->write && isGateReg(it->address))
            last = int64_t(it->time - edge);
    const sim::Ticks perCycle = sim::Clock::kTicksPerSecond / board.coreHz();
    return last < 0 ? -1 : last / int64_t(perCycle);
}

// Runs the board for `seconds` and gives the latency of every rising edge of
// the port-2 interrupt line in that time (edges with no gate write left out),
// in time order.
inline std::vector<int64_t> hallLatencies(sim::Board& board, double seconds)
{
    constexpr sim::Ticks kWindow = sim::Clock::kTicksPerSecond / 25000;   // 40 us: past any commutation
    std::vector<sim::Ticks> edges;
    auto& port2 = board.gpio(2);
    std::function<void(bool)> line = port2.onInterrupt;
    port2.onInterrupt = [&](bool high) {
        if (high)
            edges.push_back(board.now());
        line(high);
    };
    board.bus().clearTrace();
    board.bus().setTracing(true);
    board.runFor(seconds);
    board.bus().setTracing(false);
    port2.onInterrupt = line;

    std::vector<int64_t> latencies;
    for (sim::Ticks e : edges)
        if (int64_t l = edgeToLastGateWrite(board, board.bus().trace(), e, kWindow); l >= 0)
            latencies.push_back(l);
    board.bus().clearTrace();
    return latencies;
}

}  // namespace bench
