/*
 * Runs the master side of the bus as a chain of timed actions. A register write or a cleared SI
 * leads to begin(), which schedules one event; when that fires, complete() talks to the selected
 * device, and signal() sets the status and SI. The bus then waits until software clears SI and
 * proceed() picks the next action from the control bits and the status. Only one action is pending
 * at a time, held in action_, and owned_ marks the span from START until release().
 */
#include "I2c.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr uint32_t kMinPeriod = 4;   // the least SCLH or SCLL the controller supports

std::string byteToken(uint8_t byte, bool ack)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%c", byte, ack ? '+' : '-');
    return text;
}

std::string hexStatus(uint32_t status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", status);
    return text;
}

}  // namespace

I2c::I2c(Clock& clock, Diagnostics& diagnostics, std::function<uint32_t()> pclkHz, std::function<void(bool)> interrupt)
    : Peripheral("I2C"), clock_(clock), diag_(diagnostics), pclkHz_(std::move(pclkHz)),
      interrupt_(std::move(interrupt)), done_([this] { complete(); })
{
    define({
        {0x00, {"CONSET", [this] { return conset_; }, [this](uint32_t v) { writeConset(v); }}},
        {0x04, readOnly("STAT", [this] { return stat_; })},
        {0x08, plain("DAT", dat_, 0xFF)},
        {0x0C, plain("ADR0", adr0_, 0xFF)},
        {0x10, plain("SCLH", sclh_, 0xFFFF)},
        {0x14, plain("SCLL", scll_, 0xFFFF)},
        {0x18, {"CONCLR", nullptr, [this](uint32_t v) { writeConclr(v); }}},
    });
}

void I2c::attach(I2cDevice& device, uint8_t addressByte) { devices_[addressByte] = &device; }

void I2c::detach(uint8_t addressByte) { devices_.erase(addressByte); }

I2cDevice* I2c::device(uint8_t addressByte) const
{
    auto it = devices_.find(addressByte);
    return it == devices_.end() ? nullptr : it->second;
}

// The pending event is cancelled first, so that no action completes after the reset. Attached
// devices, the injected fault and the finished transactions are kept.
void I2c::reset()
{
    clock_.cancel(done_);
    if (owned_)
        release("reset");
    conset_ = 0;
    stat_ = kIdleStatus;
    dat_ = adr0_ = 0;
    sclh_ = scll_ = kResetSclPeriod;
    action_ = Action::None;
    stuck_ = false;
    updateIrq();
}

void I2c::setFault(I2cFault fault)
{
    fault_ = fault;
    // Retries a START that NoInterrupt had held back: STA is still set, so lifting the fault lets
    // it go out.
    if (!(conset_ & kSI) && action_ == Action::None)
        requestStart();
}

// With SCLH and SCLL at 60 and a 48 MHz clock, a bit takes 120 / 48 MHz = 2.5 us. Each half is
// raised to at least 4.
double I2c::bitSeconds() const
{
    return double(std::max(sclh_, kMinPeriod) + std::max(scll_, kMinPeriod)) / pclkHz_();
}

void I2c::writeConset(uint32_t v)
{
    // Ones set bits and zeros leave them alone. SI is masked out, so software cannot raise it
    // here.
    conset_ |= v & (kAA | kSTO | kSTA | kI2EN);
    updateIrq();
    if (!(conset_ & kSI) && action_ == Action::None)
        requestStart();
}

void I2c::writeConclr(uint32_t v)
{
    bool held = conset_ & kSI;
    // STO is not in the mask: a write here cannot withdraw a STOP request.
    conset_ &= ~(v & (kAA | kSI | kSTA | kI2EN));
    if (!(conset_ & kI2EN)) {
        clock_.cancel(done_);
        if (owned_)
            release("disabled");
        action_ = Action::None;
        stuck_ = false;
        stat_ = 0xF8;
        conset_ &= ~(kSI | kSTO);
    }
    updateIrq();
    // Only a change of SI from set to clear moves the bus on. If the same write disabled the
    // controller, the status is already 0xF8 and proceed() returns at once.
    if (held && !(conset_ & kSI))
        proceed();
}

// With the bus free: a STOP request has nothing to stop, and a START request
// goes out (unless the controller is stuck after a bus error or hung).
void I2c::requestStart()
{
    if (!(conset_ & kI2EN) || owned_)
        return;
    if (stuck_) {
        if (!(conset_ & kSTO))
            return;
        stuck_ = false;
    }
    conset_ &= ~kSTO;
    if ((conset_ & kSTA) && fault_ != I2cFault::NoInterrupt)
        begin(Action::Start, 1);
}

// Software has cleared SI: the controller carries out what the control bits and
// the current status ask for.
void I2c::proceed()
{
    switch (stat_) {
    case 0x00:
        stat_ = 0xF8;
        if (!(conset_ & kSTO)) {
            stuck_ = true;
            diag_.reportOnce(ReportKind::Board, "i2cstuck",
                             "I2C bus error cleared without STO: the controller ignores START until STO is set");
            return;
        }
        requestStart();
        return;
    case 0x38:
        stat_ = 0xF8;
        requestStart();
        return;
    case 0xF8:
        return;
    }
    // STO is tested before STA. With both set the STOP goes first, and its completion sends the
    // new START because STA is still set.
    if (conset_ & kSTO) {
        begin(Action::Stop, 1);
        return;
    }
    // STA left set after a START leads to a repeated START instead of the address, so software has
    // to clear it before clearing SI.
    if (conset_ & kSTA) {
        begin(Action::RepeatedStart, 1);
        return;
    }
    switch (stat_) {
    case 0x08:
    case 0x10:
        // The byte is latched here, so a later write to DAT does not alter the one on its way.
        outgoing_ = uint8_t(dat_);
        begin(Action::Address, 9);
        return;
    case 0x18:
    case 0x28:
        outgoing_ = uint8_t(dat_);
        begin(Action::Send, 9);
        return;
    case 0x40:
    case 0x50:
        begin(Action::Receive, 9);
        return;
    default:
        diag_.reportOnce(ReportKind::Unimplemented, "i2chold" + hexStatus(stat_),
                         "I2C SI cleared in status " + hexStatus(stat_) +
                             " without STA or STO: not modelled, the bus stays held");
    }
}

void I2c::begin(Action action, unsigned bits)
{
    action_ = action;
    // The duration is fixed when the action starts; changing SCLH or SCLL afterwards affects only
    // the next one.
    clock_.schedule(done_, clock_.now() + Clock::fromSeconds(bits * bitSeconds()));
    if (sclh_ < kMinPeriod || scll_ < kMinPeriod)
        diag_.reportOnce(ReportKind::Unimplemented, "i2cscl",
                         "I2C SCLH or SCLL below 4: the bit clock is undefined, timed as 4");
}

void I2c::complete()
{
    Action action = action_;
    // Cleared before the handlers run, because a finished STOP may begin a START, which sets
    // action_ again. A bus error waits for an address or written byte; other actions leave it
    // armed.
    action_ = Action::None;
    if (fault_ == I2cFault::BusError && (action == Action::Address || action == Action::Send)) {
        fault_ = I2cFault::None;
        release("bus error");
        signal(0x00);
        return;
    }
    switch (action) {
    case Action::None: return;
    case Action::Start:
        owned_ = true;
        log("S");
        signal(0x08);
        return;
    case Action::RepeatedStart:
        if (selected_)
            selected_->deselect();
        selected_ = nullptr;
        log("Sr");
        signal(0x10);
        return;
    case Action::Address: finishAddress(); return;
    case Action::Send: {
        // The order of the tests matters: a refused byte never reaches the device.
        bool ack = selected_ && fault_ != I2cFault::DataRefused && selected_->write(outgoing_);
        log(byteToken(outgoing_, ack));
        signal(ack ? 0x28 : 0x30);
        return;
    }
    case Action::Receive: {
        // Without a selected device the byte reads 0xFF. AA is sampled now, at the end of the
        // byte, and decides between 0x50 and 0x58.
        dat_ = selected_ ? selected_->read() : 0xFF;
        bool ack = conset_ & kAA;
        log(byteToken(uint8_t(dat_), ack));
        signal(ack ? 0x50 : 0x58);
        return;
    }
    case Action::Stop:
        log("P");
        // The bus must be released before requestStart(), which does nothing while owned_ is set.
        release(nullptr);
        stat_ = 0xF8;
        conset_ &= ~kSTO;
        requestStart();
        return;
    }
}

void I2c::finishAddress()
{
    if (fault_ == I2cFault::ArbitrationLost) {
        fault_ = I2cFault::None;
        release("arbitration lost");
        signal(0x38);
        return;
    }
    bool read = outgoing_ & 1;
    bool onBus = fault_ != I2cFault::DeviceAbsent && (!linesRouted || linesRouted());
    // The lookup uses the whole byte with its read bit, so a device that is both written and read
    // needs both bytes attached, such as 0x78 and 0x79.
    I2cDevice* dev = onBus ? device(outgoing_) : nullptr;
    log(byteToken(outgoing_, dev));
    if (dev) {
        selected_ = dev;
        dev->select(read);
    }
    if (read)
        signal(dev ? 0x40 : 0x48);
    else
        signal(dev ? 0x18 : 0x20);
}

void I2c::signal(uint32_t status)
{
    stat_ = status;
    conset_ |= kSI;
    updateIrq();
}

// The master no longer holds the bus; `why` is logged unless it ended with a STOP.
void I2c::release(const char* why)
{
    if (why)
        log(why);
    if (selected_)
        selected_->deselect();
    selected_ = nullptr;
    owned_ = false;
    // At 2048 entries the oldest 1024 go in one block, so the log is not shifted on each
    // transaction.
    if (transactions_.size() == 2 * kLogged)
        transactions_.erase(transactions_.begin(), transactions_.begin() + kLogged);
    if (!current_.empty())
        transactions_.push_back(current_);
    current_.clear();
}

void I2c::log(const std::string& token)
{
    current_ += current_.empty() ? token : " " + token;
    if (onToken)
        onToken(token);
}

void I2c::updateIrq()
{
    bool level = (conset_ & kI2EN) && (conset_ & kSI);
    // The callback runs only when the level changes, not on each register write.
    if (level != line_) {
        line_ = level;
        interrupt_(level);
    }
}

// The attached devices keep their own state; the selected one is saved by address.
void I2c::serialize(Archive& a)
{
    a(done_).choice(fault_, I2cFault::NoInterrupt)(conset_)(stat_)(dat_)(adr0_)(sclh_)(scll_);
    a.choice(action_, Action::Stop)(owned_)(stuck_)(line_)(outgoing_);
    a(current_)(transactions_);
    // A pointer means nothing in a saved state, so the address stands in for it, with -1 for none.
    // On loading, the device must already be attached at that address, or at() throws.
    int selected = -1;
    for (const auto& [address, device] : devices_)
        if (device == selected_)
            selected = address;
    a(selected);
    selected_ = selected < 0 ? nullptr : devices_.at(uint8_t(selected));
}

}  // namespace sim
