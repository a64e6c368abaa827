/*
 * Drives a Unicorn Cortex-M0 one instruction at a time and words its differences from another
 * core's registers, memory and data accesses. `step` runs one instruction and sorts the outcome
 * from three things: the interrupt number a hook stored, the PC reached and the error returned. On
 * an SVC or an exception return, the caller completes the work with `enterException`, `tailChain`
 * or `returnFromException`, which move frames and registers by hand. `setReg` copies the Thumb bit
 * from xPSR into each PC written, so the exception code sets xPSR before PC. I/O and access hooks
 * reach the object through pointers handed to Unicorn, so these must stay valid until the engine
 * closes.
 */
#include "UnicornReference.h"

#include "platform/Diagnostics.h"
#include "image/Image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ref {

namespace {

using sim::hex;
using sim::MemoryMap;

// The value in LR tells the later return where to go: back to a handler, to thread code on the
// main stack, or to thread code on the process stack.
constexpr uint32_t kExcReturnHandler = 0xFFFFFFF1, kExcReturnThread = 0xFFFFFFF9, kExcReturnThreadPsp = 0xFFFFFFFD;
constexpr uint32_t kSpsel = 2;
constexpr uint32_t kExcReturnFloor = 0xFFFFFFF0;
constexpr uint32_t kThumbBit = 1u << 24, kStackPadBit = 1u << 9;
// What an exception return takes from the stacked xPSR: APSR flags, the T bit, IPSR.
constexpr uint32_t kReturnedPsrBits = 0xF0000000 | kThumbBit | 0x3F;
constexpr uint32_t kIntExceptionExit = 8, kIntPrefetchAbort = 3, kIntSvc = 2;
// The mask drops the bits that number the hint: WFI, 0xBF30, gives 0xBF00 and matches, while
// 0xBF31 gives 0xBF01 and does not.
constexpr uint16_t kHintMask = 0xFF0F, kHint = 0xBF00;   // NOP, YIELD, WFE, WFI, SEV
constexpr int kFrameWords = 8;

// In the order of sim::Reg.
constexpr int kUcReg[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,   UC_ARM_REG_R4,      UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,   UC_ARM_REG_R10,     UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,  UC_ARM_REG_PC,   UC_ARM_REG_XPSR,    UC_ARM_REG_PRIMASK,
    UC_ARM_REG_CONTROL, UC_ARM_REG_MSP, UC_ARM_REG_PSP,
};
// Only the count is checked here. A register out of order would compile and be read under
// another's name.
static_assert(std::size(kUcReg) == sim::kRegCount);

constexpr const char* kRegNames[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10",
                                     "r11", "r12", "sp", "lr", "pc", "xpsr", "primask", "control", "msp", "psp"};
static_assert(std::size(kRegNames) == sim::kRegCount);

// Throws, so it must not be called from a Unicorn callback or from the destructor.
void check(uc_err err, const std::string& call)
{
    if (err != UC_ERR_OK)
        throw std::runtime_error("unicorn reference: " + call + " failed: " + uc_strerror(err));
}

}  // namespace

std::string regName(Reg r) { return kRegNames[int(r)]; }

std::string differences(const Registers& ours, const Registers& reference)
{
    std::string text;
    for (int i = 0; i < kCompared; ++i)
        if (ours[size_t(i)] != reference[size_t(i)])
            text += (text.empty() ? "" : ", ") + regName(Reg(i)) + " " + hex(ours[size_t(i)]) + " (reference " +
                    hex(reference[size_t(i)]) + ")";
    return text;
}

std::string halfwordText(uint16_t first, uint16_t second)
{
    char text[16];
    // Top five bits of 0x1D, 0x1E or 0x1F mark the first half of a 32-bit instruction: 0xF000
    // gives 0x1E and prints both halves, 0x4770 gives 8 and prints one.
    bool wide = (first >> 11) >= 0x1D;
    if (wide)
        std::snprintf(text, sizeof text, "%04x %04x", first, second);
    else
        std::snprintf(text, sizeof text, "%04x", first);
    return text;
}

namespace {

std::string describe(const sim::DataAccess& a)
{
    return std::string(a.write ? "write of " : "read of ") + hex(a.value) + " (" + std::to_string(a.size) +
           " bytes) at " + hex(a.address);
}

bool same(const sim::DataAccess& a, const sim::DataAccess& b)
{
    return a.address == b.address && a.value == b.value && a.size == b.size && a.write == b.write;
}

}  // namespace

std::string accessDifference(const std::vector<sim::DataAccess>& ours, const std::vector<sim::DataAccess>& reference)
{
    // Runs to the longer list's end, so an access that one side lacks counts as a difference. With
    // one access of ours and two of the reference, the first alike, the text says that access 2
    // was "none" on our side.
    for (size_t k = 0; k < std::max(ours.size(), reference.size()); ++k) {
        if (k < ours.size() && k < reference.size() && same(ours[k], reference[k]))
            continue;
        return "data access " + std::to_string(k + 1) + ": our core made " +
               (k < ours.size() ? "a " + describe(ours[k]) : "none") + ", the reference " +
               (k < reference.size() ? "a " + describe(reference[k]) : "none");
    }
    return "";
}

UnicornReference::UnicornReference()
{
    check(uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "uc_open");
    // The model has to be chosen before the calls below, because Unicorn refuses it once the
    // engine is initialised.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0), "uc_ctl_set_cpu_model(Cortex-M0)");
    check(uc_mem_map(uc_, MemoryMap::kFlashBase, MemoryMap::kFlashSize, UC_PROT_READ | UC_PROT_EXEC),
          "uc_mem_map(flash)");
    check(uc_mem_map(uc_, MemoryMap::kRamBase, MemoryMap::kRamSize, UC_PROT_ALL), "uc_mem_map(RAM)");
    uc_hook hook;
    // A begin address above the end, here 1 and 0, makes the hook apply everywhere.
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0),
          "uc_hook_add(interrupt)");
    regions_.reserve(64);
    setReg(Reg::XPSR, kThumbBit);
}

UnicornReference::~UnicornReference()
{
    // A destructor must not throw, so a failed close is printed and ends the process instead of
    // going through `check`.
    if (uc_err err = uc_close(uc_); err != UC_ERR_OK) {
        std::fprintf(stderr, "unicorn reference: uc_close failed: %s\n", uc_strerror(err));
        std::abort();
    }
}

void UnicornReference::mapIo(uint32_t base, uint32_t size)
{
    // Growing past the capacity would move the elements and leave Unicorn with dangling region
    // pointers, so a full vector is refused.
    if (regions_.size() == regions_.capacity())
        throw std::runtime_error("unicorn reference: too many I/O regions");
    regions_.push_back({this, base});
    check(uc_mmio_map(uc_, base, size, ioRead, &regions_.back(), ioWrite, &regions_.back()),
          "uc_mmio_map(" + hex(base) + ")");
}

uint64_t UnicornReference::ioRead(uc_engine*, uint64_t offset, unsigned size, void* region)
{
    // Unicorn passes an offset into the region. Adding the base gives the callback a full address:
    // base 0x40000000 and offset 0x14 give 0x40000014. With no callback set, reads give 0.
    auto* r = static_cast<Region*>(region);
    return r->self->onIoRead ? r->self->onIoRead(r->base + uint32_t(offset), size) : 0;
}

void UnicornReference::ioWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* region)
{
    auto* r = static_cast<Region*>(region);
    if (r->self->onIoWrite)
        r->self->onIoWrite(r->base + uint32_t(offset), size, uint32_t(value));
}

void UnicornReference::recordAccesses(std::function<void(const sim::DataAccess&)> record)
{
    // While a recorder is set, a new one just replaces it: a second hook would report each access
    // twice. Reads are hooked after the access, when the loaded value is known.
    if (!record_) {
        uc_hook hook;
        check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(onAccess),
                          this, 1, 0),
              "uc_hook_add(memory accesses)");
    }
    record_ = std::move(record);
}

bool UnicornReference::onAccess(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* self)
{
    auto* r = static_cast<UnicornReference*>(self);
    if (r->record_) {
        // Keeps just the bytes accessed, 0xFF for size 1. Size 4 is handled apart because shifting
        // a 32-bit value by 32 is undefined.
        uint32_t mask = size == 4 ? ~0u : (1u << 8 * size) - 1;
        r->record_({uint32_t(address), uint32_t(value) & mask, uint8_t(size), type == UC_MEM_WRITE});
    }
    return true;
}

// A C callback cannot throw: a failed stop is kept for `step` to report.
void UnicornReference::onInterrupt(uc_engine* uc, uint32_t intno, void* self)
{
    auto* r = static_cast<UnicornReference*>(self);
    // Runs inside `uc_emu_start`. `step` resets both fields before that call and reads them after
    // it.
    r->interrupt_ = int(intno);
    r->stopError_ = uc_emu_stop(uc);
}

void UnicornReference::writeMemory(uint32_t address, const void* data, size_t size)
{
    check(uc_mem_write(uc_, address, data, size), "uc_mem_write(" + hex(address) + ")");
}

void UnicornReference::readMemory(uint32_t address, void* out, size_t size) const
{
    check(uc_mem_read(uc_, address, out, size), "uc_mem_read(" + hex(address) + ")");
}

uint32_t UnicornReference::read32(uint32_t address) const
{
    uint32_t v = 0;
    readMemory(address, &v, 4);
    return v;
}

std::string UnicornReference::memoryDifference(uint32_t address, const void* ours, size_t size) const
{
    std::vector<uint8_t> reference(size);
    readMemory(address, reference.data(), size);
    // Compares whole words only, so `size` should be a multiple of 4: with 10 bytes, offsets 0 and
    // 4 are compared and the last two bytes are not.
    for (size_t off = 0; off + 4 <= size; off += 4) {
        uint32_t a, b;
        std::memcpy(&a, static_cast<const uint8_t*>(ours) + off, 4);
        std::memcpy(&b, reference.data() + off, 4);
        if (a != b)
            return "memory at " + hex(address + uint32_t(off)) + " holds " + hex(a) + " (reference " + hex(b) + ")";
    }
    return "";
}

void UnicornReference::forgetCode(uint32_t begin, uint32_t end)
{
    check(uc_ctl_remove_cache(uc_, begin, end), "uc_ctl_remove_cache(" + hex(begin) + ")");
}

uint32_t UnicornReference::reg(Reg r) const
{
    uint32_t v = 0;
    check(uc_reg_read(uc_, kUcReg[int(r)], &v), "uc_reg_read(" + regName(r) + ")");
    return v;
}

// Unicorn takes the T bit from bit 0 of a PC written: keep the one xPSR holds.
void UnicornReference::setReg(Reg r, uint32_t value)
{
    // With T set, 0x1234 is written as 0x1235; with T clear, as 0x1234. Bit 0 of `value` itself is
    // ignored.
    if (r == Reg::PC)
        value = (value & ~1u) | (reg(Reg::XPSR) & kThumbBit ? 1 : 0);
    check(uc_reg_write(uc_, kUcReg[int(r)], &value), "uc_reg_write(" + regName(r) + ")");
}

Registers UnicornReference::registers() const
{
    Registers values{};
    void* out[kCompared];
    for (int i = 0; i < kCompared; ++i)
        out[i] = &values[size_t(i)];
    check(uc_reg_read_batch(uc_, const_cast<int*>(kUcReg), out, kCompared), "uc_reg_read_batch");
    return values;
}

void UnicornReference::setRegisters(const Registers& values)
{
    // One by one, in order: SP before PC, and XPSR after the registers it could affect.
    for (int i = 0; i < kCompared; ++i)
        setReg(Reg(i), values[size_t(i)]);
}

UnicornReference::Step UnicornReference::step()
{
    interrupt_ = -1;
    stopError_ = UC_ERR_OK;
    uint32_t pc = reg(Reg::PC);
    // Bit 0 of the start address is the Thumb state: EPSR.T as the last return left it.
    uint16_t insn = 0;
    // Fetched before the run, for the hint test below.
    readMemory(pc, &insn, sizeof insn);
    uc_err err = uc_emu_start(uc_, pc | (reg(Reg::XPSR) & kThumbBit ? 1 : 0), 0, 0, 1);
    check(stopError_, "uc_emu_stop at " + hex(pc));
    uint32_t after = reg(Reg::PC);
    // Tested before the general interrupt case, which would report the SVC as a fault.
    if (interrupt_ == int(kIntSvc))
        return Step::Svc;
    // PC may still be on the hint or already past it, so it moves on by 2 only in the first case.
    if (interrupt_ >= 0 && (insn & kHintMask) == kHint) {   // WFI and WFE stop Unicorn: they are hints here
        if (after == pc)
            setReg(Reg::PC, pc + 2);
        return Step::Executed;
    }
    // Both conditions are needed: a prefetch abort at an ordinary address remains a fault. This
    // comes before the `err` test so that an error accompanying such a branch does not hide the
    // return.
    bool excReturn = after >= (kExcReturnFloor & ~1u) &&
                     (interrupt_ == int(kIntExceptionExit) || interrupt_ == int(kIntPrefetchAbort));
    if (excReturn)
        return Step::ExceptionReturn;
    if (err != UC_ERR_OK) {
        faultText_ = "uc_emu_start at " + hex(pc) + ": " + uc_strerror(err);
        return Step::Fault;
    }
    if (interrupt_ >= 0) {
        faultText_ = "Unicorn raised core exception " + std::to_string(interrupt_) + " at " + hex(pc);
        return Step::Fault;
    }
    return Step::Executed;
}

// The frame on the stack in use; the handler on the main stack.
void UnicornReference::enterException(int exception, size_t handlerDepth)
{
    bool process = reg(Reg::CONTROL) & kSpsel;
    uint32_t sp = reg(Reg::SP);
    // Aligns the frame to 8 bytes. SP 0x100001FC gives pad 4 and a frame at 0x100001D8; SP
    // 0x10000200 gives pad 0 and 0x100001E0. Bit 9 of the stacked xPSR records the pad for the
    // return.
    uint32_t pad = sp & 4;
    uint32_t frame[kFrameWords] = {reg(Reg::R0), reg(Reg::R1), reg(Reg::R2), reg(Reg::R3), reg(Reg::R12),
                                   reg(Reg::LR), reg(Reg::PC), reg(Reg::XPSR) | (pad ? kStackPadBit : 0)};
    uint32_t framePtr = sp - sizeof frame - pad;
    writeMemory(framePtr, frame, sizeof frame);
    uint32_t msp = process ? reg(Reg::MSP) : framePtr;
    // SPSEL is cleared before SP is written below, so that SP then names the main stack and the
    // interrupted thread's PSP stays at its frame.
    if (process) {
        setReg(Reg::PSP, framePtr);
        setReg(Reg::CONTROL, 0);
    }
    setReg(Reg::MSP, msp);
    setReg(Reg::SP, msp);
    setReg(Reg::LR, handlerDepth ? kExcReturnHandler : process ? kExcReturnThreadPsp : kExcReturnThread);
    enterHandler(exception);
}

// APSR is left as it was (architecturally UNKNOWN; the chip keeps it); T comes from the vector.
void UnicornReference::enterHandler(int exception)
{
    // The vector table is read at address 0, one word per exception: number 15 is at 0x3C.
    uint32_t vector = read32(4 * uint32_t(exception));
    // Written before PC, which takes its T bit from here. Vector 0x10001201 for exception 14 with
    // flags 0x6 gives xPSR 0x6100000E and PC 0x10001200.
    setReg(Reg::XPSR, (reg(Reg::XPSR) & 0xF0000000) | (vector & 1) << 24 | uint32_t(exception));
    setReg(Reg::PC, vector & ~1u);
}

// The frame and LR from the first entry stay valid, so only IPSR, T and PC change.
void UnicornReference::arriveLate(int exception) { enterHandler(exception); }

void UnicornReference::tailChain(int exception)
{
    // Has to come first: the EXC_RETURN value is still in PC, which `enterHandler` overwrites.
    // Passing it on lets the next handler return to the same stacked frame.
    setReg(Reg::LR, excReturn());
    enterHandler(exception);
}

void UnicornReference::returnFromException()
{
    bool process = excReturn() == kExcReturnThreadPsp;
    uint32_t sp = process ? reg(Reg::PSP) : reg(Reg::MSP);
    uint32_t frame[kFrameWords];
    readMemory(sp, frame, sizeof frame);
    constexpr Reg kFrameRegs[] = {Reg::R0, Reg::R1, Reg::R2, Reg::R3, Reg::R12, Reg::LR};
    for (size_t i = 0; i < std::size(kFrameRegs); ++i)
        setReg(kFrameRegs[i], frame[i]);
    // Undoes the entry's arithmetic: a frame at 0x100001D8 with bit 9 set gives 0x100001D8 + 32 +
    // 4 = 0x100001FC, the SP before the exception.
    uint32_t after = sp + sizeof frame + ((frame[7] & kStackPadBit) ? 4 : 0);
    setReg(Reg::XPSR, frame[7] & kReturnedPsrBits);
    if (process) {
        // Selects the process stack before SP is written below, so that the main stack pointer
        // keeps its value.
        setReg(Reg::CONTROL, kSpsel);
        setReg(Reg::PSP, after);
    } else {
        setReg(Reg::MSP, after);
    }
    setReg(Reg::SP, after);
    setReg(Reg::PC, frame[6] & ~1u);
}

}  // namespace ref
