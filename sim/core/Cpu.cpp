/*
 * Runs Thumb code in slices through Unicorn and turns whatever ends a slice into an Exit value.
 * `execute` sets the budget and stops, then starts the engine; the callbacks count blocks, pass
 * I/O to the bus and record in exit_ why the run must end. Afterwards the counted instructions are
 * charged to the clock. executed_, current_ and budget_ carry the slice's progress between these
 * parts, and a budget_ of 0 means that no slice is running. loadFlash has to come first, since it
 * also sizes the table of analysed blocks.
 */
#include "Cpu.h"

#include "Image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// LR holds one of these during an exception, and branching to it asks for the unstacking. The
// first goes back to another handler, the second to thread mode on the main stack; the third is
// known only to word its refusal.
constexpr uint32_t kExcReturnHandler = 0xFFFFFFF1;
constexpr uint32_t kExcReturnThread = 0xFFFFFFF9;
constexpr uint32_t kExcReturnThreadPsp = 0xFFFFFFFD;
constexpr uint32_t kThumbBit = 1u << 24;
// Bit 9 of the stacked xPSR records that entry skipped 4 bytes to align the frame to 8, so that
// the return can skip them again.
constexpr uint32_t kStackPadBit = 1u << 9;
// The order is the one in which the architecture lays the frame out, lowest address first. xPSR,
// the eighth word, is handled apart because the pad bit is merged into it.
constexpr int kFrameRegs[7] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                               UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC};

// Interrupt numbers Unicorn reports for ARM.
constexpr uint32_t kIntUndefined = 1, kIntSvc = 2, kIntPrefetchAbort = 3, kIntDataAbort = 4, kIntBkpt = 7,
                   kIntExceptionExit = 8;


// For setup calls, where a failure leaves no usable core. Trouble while the program runs is
// reported through exit_ and faultText_ instead.
void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace

Cpu::Cpu(Clock& clock, Bus& bus, Exceptions& exceptions, Diagnostics& diagnostics)
    : clock_(clock), bus_(bus), exc_(exceptions), diag_(diagnostics)
{
    check(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
    // Unicorn takes a CPU model only before its engine is initialised, so this comes ahead of the
    // mappings and hooks.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0), "cpu model");
    // Allows a set of stop addresses in place of the single end address of uc_emu_start, which is
    // why `execute` passes 0 there.
    check(uc_ctl_exits_enable(uc_), "exits");
    // Without write permission a store by the program into flash ends in onBadAccess; uc_mem_write
    // from the host still works.
    check(uc_mem_map(uc_, MemoryMap::kFlashBase, MemoryMap::kFlashSize, UC_PROT_READ | UC_PROT_EXEC), "map flash");
    check(uc_mem_map(uc_, MemoryMap::kRamBase, MemoryMap::kRamSize, UC_PROT_ALL), "map RAM");
    // Unicorn keeps pointers to the elements, so the vector must not reallocate while it is
    // filled, nor grow later.
    regions_.reserve(bus.regions().size());
    for (const Bus::Region& r : bus.regions()) {
        regions_.push_back({this, r.base});
        check(uc_mmio_map(uc_, r.base, r.size, onIoRead, &regions_.back(), onIoWrite, &regions_.back()), "map I/O");
    }
    uc_hook hook;
    // A begin address above the end address (1, 0) makes a hook cover the whole address space.
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBlock), this, 1, 0), "block hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0), "intr hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onBadAccess), this, 1, 0),
          "memory hook");
    bus_.beforeAccess = [this] { syncClock(); };
}

Cpu::~Cpu() { uc_close(uc_); }

void Cpu::loadFlash(const std::vector<uint8_t>& flash)
{
    flash_ = flash;
    // One entry per halfword, as Thumb code is halfword aligned. An entry of 0 has size 0, which
    // matches no block and so means not analysed yet.
    blocks_.assign(flash_.size() / 2, 0);
    check(uc_mem_write(uc_, MemoryMap::kFlashBase, flash_.data(), flash_.size()), "load flash");
    uc_ctl_remove_cache(uc_, MemoryMap::kFlashBase, MemoryMap::kFlashBase + MemoryMap::kFlashSize);
}

void Cpu::clearRam()
{
    std::vector<uint8_t> zeros(MemoryMap::kRamSize);
    check(uc_mem_write(uc_, MemoryMap::kRamBase, zeros.data(), zeros.size()), "clear RAM");
}

uint32_t Cpu::reg(int ucReg) const
{
    uint32_t v = 0;
    uc_reg_read(uc_, ucReg, &v);
    return v;
}

void Cpu::setReg(int ucReg, uint32_t value)
{
    // A changed register may let the polling loop leave, so what was learnt about it no longer
    // holds. Exception entry and return cancel the idle state through here too.
    idle_ = false;
    uc_reg_write(uc_, ucReg, &value);
}

bool Cpu::readMemory(uint32_t address, void* out, size_t size) const
{
    return uc_mem_read(uc_, address, out, size) == UC_ERR_OK;
}

bool Cpu::writeMemory(uint32_t address, const void* data, size_t size)
{
    idle_ = false;
    bool ok = uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
    // flash_ is indexed by the address itself, which relies on flash starting at 0. The copy must
    // follow each patch because `halfword` reads from it rather than from Unicorn.
    if (ok && address < MemoryMap::kFlashSize) {
        std::memcpy(flash_.data() + address, data, std::min<size_t>(size, MemoryMap::kFlashSize - address));
        // A block that begins before the patched address may reach into it, so all entries are
        // dropped rather than searched.
        std::fill(blocks_.begin(), blocks_.end(), 0);
        uc_ctl_remove_cache(uc_, address, address + size);
    }
    return ok;
}

namespace {

// Stores (STR, STRB, STRH, STM, PUSH) and the instructions that change state
// outside the registers: CPS, SVC, BKPT, UDF, the hints (WFI, WFE, SEV) and MSR.
bool hasEffects(uint16_t hw, bool wide)
{
    // Of the 32-bit encodings only MSR counts; BL changes just LR and PC, and MRS and the barriers
    // store nothing.
    if (wide)
        return (hw & 0xFFF0) == 0xF380;
    // The ranges split stores from the loads beside them: 0x6008 (STR r0,[r1]) counts, 0x6808 (LDR
    // r0,[r1]) does not. NOP, 0xBF00, lies below the hints that count, and the last mask takes in
    // both UDF (0xDE) and SVC (0xDF).
    return (hw >= 0x5000 && hw < 0x5600) || (hw >= 0x6000 && hw < 0x6800) || (hw >= 0x7000 && hw < 0x7800) ||
           (hw >= 0x8000 && hw < 0x8800) || (hw >= 0x9000 && hw < 0x9800) || (hw >= 0xC000 && hw < 0xC800) ||
           (hw & 0xFE00) == 0xB400 || (hw & 0xFFE0) == 0xB660 || (hw & 0xFF00) == 0xBE00 ||
           (hw >= 0xBF10 && hw <= 0xBF4F) || (hw & 0xFE00) == 0xDE00;
}

}  // namespace

// Thumb-2 encodings that ARMv6-M has (BL, MSR, MRS, barriers) start with 0b111 01/10/11.
Cpu::Block Cpu::analyse(uint64_t address, uint32_t size) const
{
    Block b{0, false};
    for (uint64_t p = address; p < address + size; ++b.instructions) {
        uint16_t hw = halfword(uint32_t(p));
        // The top five bits decide the length: 0xF000 gives 0x1E, a 4-byte instruction, while
        // 0xE7FE gives 0x1C, a 2-byte branch. Stepping over the second halfword keeps it from
        // being decoded as an instruction.
        bool wide = (hw >> 11) >= 0x1D;
        b.effects |= hasEffects(hw, wide);
        p += wide ? 4 : 2;
    }
    return b;
}

// Flash blocks are looked at once: the answer is kept with the block's size.
// Code in RAM is taken to have effects.
Cpu::Block Cpu::block(uint64_t address, uint32_t size)
{
    // Nothing is cached here, because code outside flash can be rewritten by the program.
    if (address >= flash_.size())
        return {analyse(address, size).instructions, true};
    uint32_t& cached = blocks_[address / 2];
    // The same address can start blocks of different lengths, for instance after the stops change,
    // so the size is part of the match. A 6-byte block of a store and a BL is kept as 0x68002:
    // size 6, effects set, 2 instructions.
    if (cached >> 16 != size) {
        Block b = analyse(address, size);
        cached = size << 16 | uint32_t(b.effects) << 15 | b.instructions;
    }
    return {cached & 0x7FFF, bool(cached & 0x8000)};
}

Cpu::Registers Cpu::registers() const
{
    // PC is left out because snapshots are compared only at the same address; xPSR brings in the
    // flags and the exception number.
    static constexpr int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                      UC_ARM_REG_R4, UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                      UC_ARM_REG_R8, UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR};
    Registers r;
    void* out[16];
    for (int i = 0; i < 16; ++i)
        out[i] = &r.values[size_t(i)];
    uc_reg_read_batch(uc_, const_cast<int*>(kRegs), out, 16);
    return r;
}

// Called at every block. The slice's first address coming round twice with
// nothing stored and no I/O touched, and the same registers both times, is an
// idle loop: nothing but an exception or the host can change what it does.
void Cpu::watchForIdleLoop(uint32_t address, uint32_t size, const Block& b)
{
    static constexpr unsigned kSnapshotsPerSlice = 4;
    // Effects are added as a block starts, so a store in the head block shows up at the next
    // arrival.
    effects_ += b.effects;
    loopLow_ = std::min(loopLow_, address);
    loopHigh_ = std::max(loopHigh_, address + size);
    // The first arrival is the start of the slice itself, with no pass behind it. The second can
    // take a snapshot, so the third is the earliest that can prove the loop idle.
    if (address != sliceStartPc_ || ++arrivals_ == 1)
        return;
    // Both counters only grow, so an equal sum means that neither moved during the pass.
    bool clean = effects_ + ioAccesses_ == cleanMark_;
    if (clean && snapshotTaken_ && registers() == atHead_) {
        idle_ = true;
        idlePc_ = address;
        idleLow_ = loopLow_;
        idleHigh_ = loopHigh_;
        return;
    }
    // The limit keeps a loop that does change its registers, such as a countdown, from paying for
    // a register read on every pass. Once it is reached, detection waits for the next slice.
    snapshotTaken_ = clean && snapshots_ < kSnapshotsPerSlice;
    if (snapshotTaken_) {
        atHead_ = registers();
        ++snapshots_;
    }
    cleanMark_ = effects_ + ioAccesses_;
    loopLow_ = loopHigh_ = address;
}

// The core sits in a known idle loop that no breakpoint lies in.
bool Cpu::idleLoopHere() const
{
    if (!idle_ || pc() != idlePc_)
        return false;
    // The time may not be skipped past a stop inside the loop, as the core would then never report
    // reaching it.
    return std::none_of(stops_.begin(), stops_.end(), [this](uint32_t a) { return a >= idleLow_ && a < idleHigh_; });
}

uint16_t Cpu::halfword(uint32_t address) const
{
    // Little-endian, from the host's copy of flash. Elsewhere Unicorn is asked, and a failed read
    // leaves 0.
    if (address + 1 < flash_.size())
        return uint16_t(flash_[address] | flash_[address + 1] << 8);
    uint16_t hw = 0;
    readMemory(address, &hw, 2);
    return hw;
}

void Cpu::onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self)
{
    auto* cpu = static_cast<Cpu*>(self);
    // The hook runs before its block, so the previous block is known to be finished only now.
    cpu->executed_ += cpu->current_;
    cpu->current_ = 0;
    // The budget is checked between blocks, so a slice can overrun it: with a budget of 10 and
    // blocks of 6, it ends at 12.
    if (cpu->executed_ >= cpu->budget_) {
        uc_emu_stop(uc);
        return;
    }
    Block b = cpu->block(address, size);
    cpu->watchForIdleLoop(uint32_t(address), size, b);
    if (cpu->idleLoopHere()) {
        // Spends the rest of the budget without running it. current_ is 0 here, so `execute` adds
        // nothing on top.
        cpu->executed_ = cpu->budget_;
        uc_emu_stop(uc);
        return;
    }
    cpu->current_ = b.instructions;
}

void Cpu::onInterrupt(uc_engine* uc, uint32_t intno, void* self)
{
    auto* cpu = static_cast<Cpu*>(self);
    uint32_t pc = cpu->pc();
    switch (intno) {
    case kIntExceptionExit:
    case kIntPrefetchAbort:
        // A branch to an EXC_RETURN value can show up as either of these interrupts; other
        // addresses are real fetch failures.
        if (pc >= 0xFFFFFFF0) {
            cpu->exit_ = Exit::ExceptionReturn;
            break;
        }
        cpu->fault("instruction fetch from " + hex(pc));
        break;
    case kIntSvc: cpu->exit_ = Exit::Svc; break;
    case kIntUndefined: cpu->fault("undefined instruction at " + hex(pc)); break;
    case kIntBkpt:
        if (cpu->debugger_) {
            cpu->exit_ = Exit::Bkpt;
            break;
        }
        cpu->fault("breakpoint instruction at " + hex(pc) + " with no debugger attached"); break;
    case kIntDataAbort: cpu->fault("data abort at " + hex(pc)); break;
    default: cpu->fault("core exception " + std::to_string(intno) + " at " + hex(pc)); break;
    }
    uc_emu_stop(uc);
}

bool Cpu::onBadAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self)
{
    auto* cpu = static_cast<Cpu*>(self);
    auto a = uint32_t(address);
    // The return address carries the Thumb bit, so bit 0 is masked before comparing. Returning
    // false makes uc_emu_start end with an error, which `execute` ignores because exit_ is already
    // set.
    if (type == UC_MEM_FETCH_UNMAPPED && (a & ~1u) == kCallTrap) {
        cpu->exit_ = Exit::CallReturn;
        return false;
    }
    if (type == UC_MEM_FETCH_UNMAPPED && a >= 0xFFFFFFF0) {
        cpu->exit_ = Exit::ExceptionReturn;
        return false;
    }
    const char* what = "access to";
    switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "instruction fetch from unmapped"; break;
    case UC_MEM_WRITE_PROT: what = "write to read-only"; break;
    case UC_MEM_FETCH_PROT: what = "instruction fetch from non-executable"; break;
    default: break;
    }
    cpu->fault(std::string(what) + " address " + hex(a) + " (" + std::to_string(size) + " bytes) at pc " +
               hex(cpu->pc()));
    return false;
}

uint64_t Cpu::onIoRead(uc_engine*, uint64_t offset, unsigned size, void* region)
{
    auto* r = static_cast<IoRegion*>(region);
    // An I/O read counts like a store for the idle check, since a register may give another value
    // next time.
    ++r->cpu->ioAccesses_;
    if (r->cpu->accessHook_)
        r->cpu->accessHook_(r->base + uint32_t(offset), size, false);
    return r->cpu->bus_.read(r->base + uint32_t(offset), size);
}

void Cpu::onIoWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* region)
{
    auto* r = static_cast<IoRegion*>(region);
    ++r->cpu->ioAccesses_;
    if (r->cpu->accessHook_)
        r->cpu->accessHook_(r->base + uint32_t(offset), size, true);
    r->cpu->bus_.write(r->base + uint32_t(offset), uint32_t(value), size);
}

void Cpu::fault(std::string text)
{
    // The first fault of a slice is kept, being the nearest to the cause.
    if (exit_ == Exit::Fault)
        return;
    exit_ = Exit::Fault;
    faultText_ = std::move(text);
}

// Unicorn compiles the stop addresses into the code it translates: code
// translated for other stops must be translated again.
void Cpu::setStops(const std::vector<uint32_t>& stops)
{
    // Successive slices with the same stops keep their translated code.
    if (stops == stops_)
        return;
    // Old stops still have an exit compiled in and new ones have none yet, so both sets are
    // forgotten.
    auto forget = [this](const std::vector<uint32_t>& addresses) {
        for (uint32_t a : addresses)
            uc_ctl_remove_cache(uc_, a, a + 2);
    };
    forget(stops_);
    forget(stops);
    stops_ = stops;
    std::vector<uint64_t> exits(stops.begin(), stops.end());
    uc_ctl_set_exits(uc_, exits.data(), exits.size());
}

Exit Cpu::execute(uint64_t budget, const std::vector<uint32_t>& stops)
{
    sliceStart_ = int64_t(clock_.now());
    executed_ = current_ = 0;
    budget_ = budget;
    exit_ = Exit::Slice;
    setStops(stops);
    // A loop proven idle in an earlier slice is charged the whole budget without starting Unicorn:
    // 1000 instructions at 10 ticks advance the clock by 10000.
    if (idleLoopHere()) {
        executed_ = budget;
        budget_ = 0;
        instructions_ += executed_;
        clock_.advanceTo(Ticks(sliceStart_ + int64_t(executed_ * cycle_)));
        return Exit::Slice;
    }
    sliceStartPc_ = pc();
    arrivals_ = snapshots_ = 0;
    snapshotTaken_ = false;
    cleanMark_ = effects_ + ioAccesses_;
    loopLow_ = loopHigh_ = sliceStartPc_;
    // Bit 0 selects Thumb state. The zeros set no time or instruction limit; onBlock enforces the
    // budget.
    uc_err err = uc_emu_start(uc_, pc() | 1, 0, 0, 0);
    // The last block has no successor to commit it in onBlock, so it is added here.
    executed_ += current_;
    current_ = 0;
    budget_ = 0;
    instructions_ += executed_;
    clock_.advanceTo(Ticks(sliceStart_ + int64_t(executed_ * cycle_)));
    // A reason recorded by a callback is more exact than Unicorn's error code, so it is looked at
    // first.
    if (exit_ != Exit::Slice)
        return exit_;
    if (err == UC_ERR_INSN_INVALID)
        fault("undefined instruction at " + hex(pc()));
    else if (err != UC_ERR_OK)
        fault(std::string(uc_strerror(err)) + " at pc " + hex(pc()));
    else if (std::find(stops.begin(), stops.end(), pc()) != stops.end())
        return Exit::Breakpoint;
    return exit_;
}

// Stand-in until the core of our own: Unicorn's instruction count misbehaves
// here, so a step runs to a stop on each address the instruction can go on at.
Exit Cpu::step()
{
    uint32_t at = pc();
    uint16_t hw = halfword(at);
    bool wide = (hw >> 11) >= 0x1D;
    std::vector<uint32_t> next = {at + (wide ? 4u : 2u)};
    auto sext = [](uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); };
    // Conditions 14 and 15 are UDF and SVC, not branches. For 0xD1FC at 0x100 the offset is -4
    // halfwords, so the target is 0x100 + 4 - 8 = 0xFC.
    if ((hw & 0xF000) == 0xD000 && (hw & 0x0E00) != 0x0E00)
        next.push_back(at + 4 + uint32_t(sext(hw & 0xFF, 8) * 2));
    else if ((hw & 0xF800) == 0xE000)
        next.push_back(at + 4 + uint32_t(sext(hw & 0x7FF, 11) * 2));
    else if (wide && (halfword(at + 2) & 0xD000) == 0xD000) {
        uint16_t lo = halfword(at + 2);
        uint32_t s = (hw >> 10) & 1, j1 = (lo >> 13) & 1, j2 = (lo >> 11) & 1;
        // BL stores the two bits below the sign as J = NOT(I XOR S), undone here. 0xF000 0xF801
        // has S = 0 and J1 = J2 = 1, so both bits become 0, the offset is 2 and the target is at +
        // 6.
        uint32_t imm = s << 24 | (~(j1 ^ s) & 1) << 23 | (~(j2 ^ s) & 1) << 22 | (hw & 0x3FFu) << 12 | (lo & 0x7FFu) << 1;
        next.push_back(at + 4 + uint32_t(sext(imm, 25)));
    } else if ((hw & 0xFF00) == 0x4700 || ((hw & 0xFF87) == 0x4687))
        next.push_back(reg(UC_ARM_REG_R0 + ((hw >> 3) & 0xF)) & ~1u);
    else if ((hw & 0xFF87) == 0x4487)
        next.push_back(at + 4 + reg(UC_ARM_REG_R0 + ((hw >> 3) & 0xF)));
    else if ((hw & 0xFF00) == 0xBD00) {
        uint32_t target = 0;
        // POP loads PC from above the low registers: 0xBD30 (POP {r4, r5, pc}) has two of them, so
        // the target lies at SP + 8.
        readMemory(reg(UC_ARM_REG_SP) + 4 * uint32_t(__builtin_popcount(hw & 0xFF)), &target, 4);
        next.push_back(target & ~1u);
    }
    for (uint32_t& a : next)
        if (a >= 0xFFFFFFF0 || a == at)
            a = next.front();
    if (next.back() == at) {   // a branch to itself
        instructions_ += 1;
        clock_.advanceTo(clock_.now() + cycle_);
        return Exit::Slice;
    }
    Exit exit = execute(1, next);
    if (exit == Exit::Bkpt)
        setReg(UC_ARM_REG_PC, at);
    // The stops were the step's own, so reaching one is an ordinary end and not a breakpoint.
    return exit == Exit::Breakpoint ? Exit::Slice : exit;
}

void Cpu::onAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self)
{
    auto* cpu = static_cast<Cpu*>(self);
    // I/O accesses are left out because onIoRead and onIoWrite already call the hook; they would
    // be seen twice.
    if (!cpu->bus_.isIo(uint32_t(address)))
        cpu->accessHook_(uint32_t(address), unsigned(size), type == UC_MEM_WRITE);
}

void Cpu::setAccessHook(std::function<void(uint32_t, unsigned, bool)> hook)
{
    // The old hook goes before the function is replaced, and an empty function installs none, so
    // onAccess never calls an empty one.
    if (accessHookHandle_)
        uc_hook_del(uc_, accessHookHandle_);
    accessHookHandle_ = 0;
    accessHook_ = std::move(hook);
    if (accessHook_)
        check(uc_hook_add(uc_, &accessHookHandle_, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                          reinterpret_cast<void*>(onAccess), this, 1, 0), "access hook");
}

void Cpu::syncClock()
{
    // Outside a slice the clock is already up to date. Within one, executed_ leaves out the
    // running block, so the time is that of the block's start.
    if (budget_)
        clock_.advanceTo(Ticks(sliceStart_ + int64_t(executed_ * cycle_)));
}

// A clock switch in the middle of a slice keeps the time already spent.
void Cpu::setCycle(Ticks cycle)
{
    syncClock();
    // Moves the slice's start so that the same formula goes on from now. After 100 instructions of
    // 4 ticks from time 0, a switch to 2 ticks gives 400 - 200 = 200, and instruction 150 falls at
    // 500. A slower clock can make the start negative, hence the signed type.
    sliceStart_ = int64_t(clock_.now()) - int64_t(executed_ * cycle);
    cycle_ = cycle;
    stopSoon();
}

// Registers, RAM and flash (tests may patch it). The translated code is dropped
// on both sides: slices end at block boundaries, so the saved and the restored
// board must go on with blocks translated alike to run alike.
void Cpu::serialize(Archive& a)
{
    // MSP and PSP are listed instead of SP, which names only the one in use.
    static constexpr int kRegs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,      UC_ARM_REG_R4,
                                    UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,      UC_ARM_REG_R9,
                                    UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_LR,      UC_ARM_REG_PSP,
                                    UC_ARM_REG_MSP, UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_CONTROL};
    for (int r : kRegs) {
        uint32_t v = reg(r);
        a(v);
        if (a.loading())
            setReg(r, v);
    }
    std::vector<uint8_t> ram(MemoryMap::kRamSize);
    readMemory(MemoryMap::kRamBase, ram.data(), ram.size());
    a(ram)(flash_)(cycle_)(instructions_);
    // Restoring registers and RAM clears idle_, so the saved value waits in a local and is put
    // back last.
    bool idle = idle_;
    a(idle)(idlePc_)(idleLow_)(idleHigh_);
    if (a.loading()) {
        writeMemory(MemoryMap::kRamBase, ram.data(), ram.size());
        loadFlash(flash_);
        idle_ = idle;
    } else {
        uc_ctl_remove_cache(uc_, MemoryMap::kFlashBase, MemoryMap::kFlashBase + MemoryMap::kFlashSize);
    }
}

void Cpu::stopSoon()
{
    // One more than executed_ lets the next block start end the slice, and keeps budget_ from
    // becoming 0, which would stop syncClock. With no slice running the condition is false.
    if (budget_ > executed_ + 1)
        budget_ = executed_ + 1;
}

bool Cpu::enter(int exception)
{
    uint32_t vector = 0;
    // The vector table is read at address 0, one word per exception: number 15 is at 0x3C.
    readMemory(4 * uint32_t(exception), &vector, 4);
    if (!(vector & 1)) {
        faultText_ = "vector " + std::to_string(exception) + " holds " + hex(vector) + ", not a Thumb address";
        return false;
    }
    if (reg(UC_ARM_REG_CONTROL) & 2)
        diag_.reportOnce(ReportKind::Unimplemented, "psp", "thread mode on the process stack is not modelled");
    uint32_t sp = reg(UC_ARM_REG_SP);
    // A stack pointer of 0x20000FFC gives a pad of 4 and a frame at 0x20000FD8, which is 8-byte
    // aligned.
    uint32_t pad = sp & 4;
    uint32_t frame[8];
    for (int i = 0; i < 7; ++i)
        frame[i] = reg(kFrameRegs[i]);
    frame[7] = reg(UC_ARM_REG_XPSR) | (pad ? kStackPadBit : 0);
    uint32_t framePtr = sp - 32 - pad;
    // The subtraction is unsigned, so a frame below RAM wraps to a huge offset and fails the same
    // test as one beyond the end.
    if (framePtr - MemoryMap::kRamBase > MemoryMap::kRamSize - sizeof frame || !writeMemory(framePtr, frame, sizeof frame)) {
        faultText_ = "exception " + std::to_string(exception) + " could not push its frame at " + hex(framePtr);
        return false;
    }
    setReg(UC_ARM_REG_SP, framePtr);
    // depth() must be read before `activate`, while it still tells whether a handler is being
    // interrupted.
    setReg(UC_ARM_REG_LR, exc_.depth() ? kExcReturnHandler : kExcReturnThread);
    setReg(UC_ARM_REG_XPSR, kThumbBit | uint32_t(exception));
    setReg(UC_ARM_REG_PC, vector & ~1u);
    exc_.activate(exception);
    clock_.advanceTo(clock_.now() + kEntryCycles * cycle_);
    return true;
}

bool Cpu::returnFromException()
{
    // The branch cleared bit 0 of the PC, so it is set again before comparing with the EXC_RETURN
    // values.
    uint32_t excReturn = pc() | 1;
    int exception = exc_.active();
    if (exception == 0 || (excReturn != kExcReturnHandler && excReturn != kExcReturnThread)) {
        faultText_ = excReturn == kExcReturnThreadPsp ? "return to the process stack is not modelled"
                                                      : "exception return " + hex(excReturn) + " in thread mode";
        return false;
    }
    uint32_t sp = reg(UC_ARM_REG_SP);
    uint32_t frame[8];
    if (!readMemory(sp, frame, sizeof frame)) {
        faultText_ = "exception return with the stack pointer at " + hex(sp);
        return false;
    }
    // Deactivated first, so that depth() counts what remains: a return to thread mode needs 0, a
    // return to a handler more than 0.
    exc_.deactivate(exception);
    if ((excReturn == kExcReturnThread) != (exc_.depth() == 0)) {
        faultText_ = "exception return " + hex(excReturn) + " does not match the active exceptions";
        return false;
    }
    for (int i = 0; i < 7; ++i)
        setReg(kFrameRegs[i], frame[i]);
    setReg(UC_ARM_REG_PC, frame[6] & ~1u);
    // Undoes the pad from entry: 0x20000FD8 + 32 + 4 is 0x20000FFC again.
    setReg(UC_ARM_REG_SP, sp + 32 + ((frame[7] & kStackPadBit) ? 4 : 0));
    // The pad bit belongs to the frame and not to the core. The stacked exception number comes
    // back with the rest, so an interrupted handler regains its own.
    setReg(UC_ARM_REG_XPSR, (frame[7] & ~kStackPadBit) | kThumbBit);
    return true;
}

}  // namespace sim
