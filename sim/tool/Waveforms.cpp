/*
 * Records the board's gate, Hall, joystick, I2C and UART lines into a Vcd over a time window.
 * Hooks and sync() hand changes to push(), which queues those inside the window. I2C and UART
 * levels are worked out only after the fact, so flush() sorts the queue and sync() holds back what
 * is younger than kLag. sync() also opens the dump once the window has begun and closes it at the
 * end, so it has to be called throughout the run; finish() closes it sooner.
 */
#include "Waveforms.h"

#include <algorithm>

namespace sim::tool {

namespace {

// Longer than a UART frame: changes younger than this may still be preceded by
// a late one and wait in the queue.
const Ticks kLag = Clock::fromSeconds(0.002);

// Indexed by the value of Joystick::Key, so the order has to follow that enum.
const char* const kKeyNames[Joystick::kKeys] = {"centre", "up", "down", "right", "left"};

}  // namespace

// As the board wires the bridge: each phase's two gates on one timer.
const Waveforms::Gate Waveforms::kGateLines[kGates] = {
    {"H1", Board::TMR32B0, 2}, {"L1", Board::TMR32B0, 3}, {"H2", Board::TMR16B0, 0},
    {"L2", Board::TMR16B0, 1}, {"H3", Board::TMR32B1, 0}, {"L3", Board::TMR32B1, 1},
};

Waveforms::Waveforms(Board& board, std::ostream& out, Ticks from, Ticks to)
    : board_(board), out_(out), from_(from), to_(to), gatesTo_(board.now()),
      gatesHook_(board.onGateInputsChanging, ChainedHook<>::MineFirst, [this] { gateEdges(board_.now()); }),
      i2cHook_(board.i2c().onToken, ChainedHook<const std::string&>::MineAfter,
               [this](const std::string& token) {
                   if (vcd_)
                       i2cPhase(token);
               }),
      hallHook_(board.hall().onLine, ChainedHook<int, bool>::MineAfter,
                [this](int line, bool level) {
                    if (vcd_)
                        push(board_.now(), hall_[line], level);
                }),
      keysHook_(board.joystick().onLine, ChainedHook<Joystick::Key, bool>::MineAfter,
                [this](Joystick::Key key, bool level) {
                    if (vcd_)
                        push(board_.now(), key_[key], level);
                })
{
}

void Waveforms::open()
{
    Ticks now = board_.now();
    vcd_ = std::make_unique<Vcd>(out_, now);
    for (int g = 0; g < kGates; ++g)
        gate_[g] = vcd_->add("bridge", kGateLines[g].name, 1, board_.bridge().gate(g / 2, g % 2 == 0));
    for (int h = 0; h < 3; ++h)
        hall_[h] = vcd_->add("motor", std::string("hall_") + char('a' + h), 1, board_.gpio(kHallPort).level(h));
    // The line is the inverse of the key: released starts at 1, pressed at 0.
    for (int k = 0; k < Joystick::kKeys; ++k)
        key_[k] = vcd_->add("joystick", kKeyNames[k], 1, !board_.joystick().pressed(Joystick::Key(k)));
    scl_ = vcd_->add("i2c", "scl", 1, 1);
    sda_ = vcd_->add("i2c", "sda", 1, 1);
    txd_ = vcd_->add("uart", "txd", 1, 1);
    // Gate edges and UART frames from before the opening are passed over, as the starting values
    // stand for them.
    gatesTo_ = now;
    serialSeen_ = board_.serial().frames().size();
}

void Waveforms::push(Ticks time, int signal, uint32_t value)
{
    if (inWindow(time))
        pending_.push_back({time, signal, value});
}

// The PWM outputs over [gatesTo_, to), with the settings that held throughout.
void Waveforms::gateEdges(Ticks to)
{
    // Moved on even when nothing is drawn, so that no stretch is drawn twice or later with
    // settings that did not hold in it.
    Ticks from = gatesTo_;
    gatesTo_ = to;
    if (!vcd_ || to <= from)
        return;
    for (int g = 0; g < kGates; ++g) {
        // An overridden pin keeps one level for the whole stretch, so a single change at its start
        // is enough.
        if (std::optional<bool> level = board_.bridge().pinOverride(g / 2, g % 2 == 0))
            push(from, gate_[g], *level);
        else
            board_.timer(kGateLines[g].timer).levels(kGateLines[g].channel, from, to,
                                                     [&](Ticks at, bool high) { push(at, gate_[g], high); });
    }
}

void Waveforms::serialFrames()
{
    const auto& frames = board_.serial().frames();
    for (; serialSeen_ < frames.size(); ++serialSeen_) {
        const SerialHost::Frame& b = frames[serialSeen_];
        // Ten bit times: a low start bit, eight data bits with the lowest first, a high stop bit.
        // 0x41 gives 0, then 1 0 0 0 0 0 1 0, then 1.
        Ticks bit = (b.end - b.start) / 10;
        push(b.start, txd_, 0);
        for (int i = 0; i < 8; ++i)
            push(b.start + Ticks(i + 1) * bit, txd_, b.value >> i & 1);
        push(b.start + 9 * bit, txd_, 1);
    }
}

void Waveforms::i2cPhase(const std::string& token)
{
    // The token comes when its phase is over, so the edges are placed backwards from now.
    Ticks end = board_.now(), bit = Clock::fromSeconds(board_.i2c().bitSeconds());
    if (token == "S" || token == "Sr") {
        Ticks start = end - bit;
        push(start, sda_, 1);
        push(start + bit / 4, scl_, 1);
        push(start + bit / 2, sda_, 0);
        push(end, scl_, 0);
    } else if (token == "P") {
        Ticks start = end - bit;
        push(start, sda_, 0);
        push(start + bit / 2, scl_, 1);
        push(end, sda_, 1);
    } else if (token.size() == 3 && (token[2] == '+' || token[2] == '-')) {
        // Nine bits, the acknowledge last and low for '+': "A0+" becomes 0x140 and "A0-" 0x141,
        // sent from bit 8 down. Below, SDA changes at the start of a bit and SCL rises at its
        // middle.
        uint32_t byte = uint32_t(std::stoul(token.substr(0, 2), nullptr, 16)) << 1 | (token[2] == '-');
        Ticks start = end - 9 * bit;
        for (int k = 0; k < 9; ++k) {
            Ticks at = start + Ticks(k) * bit;
            push(at, sda_, byte >> (8 - k) & 1);
            push(at + bit / 2, scl_, 1);
            push(at + bit, scl_, 0);
        }
    } else {
        push(end, scl_, 1);   // the controller lets the bus go
        push(end, sda_, 1);
    }
}

void Waveforms::flush(Ticks upTo)
{
    // Stable, so changes of the same time keep the order they were pushed in and the last one for
    // a signal holds.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Change& a, const Change& b) { return a.time < b.time; });
    while (!pending_.empty() && pending_.front().time <= upTo) {
        const Change& c = pending_.front();
        vcd_->change(c.time, c.signal, c.value);
        pending_.pop_front();
    }
}

void Waveforms::sync()
{
    Ticks now = board_.now();
    if (!vcd_ && !finished_ && now >= from_ && now < to_)
        open();
    if (!vcd_) {
        gatesTo_ = now;
        return;
    }
    gateEdges(std::min(now, to_));
    serialFrames();
    // The test against kLag keeps the subtraction from going below zero early in a run. At 5 ms,
    // changes up to 3 ms are written.
    if (now >= to_)
        finish();
    else if (now > kLag)
        flush(now - kLag);
}

void Waveforms::finish()
{
    if (finished_)
        return;
    // A run that never reached the window still gets a dump with its header and starting values.
    if (!vcd_)
        open();
    // When the dump is opened only here, after the window, gatesTo_ is now and later than to_; the
    // larger of the two keeps the end from lying before the Vcd's origin.
    Ticks end = std::max(std::min(board_.now(), to_), gatesTo_);
    gateEdges(end);
    serialFrames();
    flush(end);
    vcd_->finish(end);
    // Without a Vcd the hooks queue nothing more, and finished_ keeps sync() from opening a second
    // dump.
    vcd_.reset();
    finished_ = true;
}

}  // namespace sim::tool
