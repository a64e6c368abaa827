// Base of every memory-mapped model: a block of registers declared as a table
// from offset to behaviour, so a model reads beside the chip's register list.
//
// A model does not know its base address or interrupt number; the board wires it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "platform/State.h"

namespace sim {

class Peripheral {
public:
    using Reader = std::function<uint32_t()>;
    using Writer = std::function<void(uint32_t)>;

    struct Register {
        const char* name;
        Reader read;    // null: write-only, reads as 0
        Writer write;   // null: read-only, writes ignored and reported
    };

    explicit Peripheral(std::string name) : name_(std::move(name)) {}
    virtual ~Peripheral() = default;

    const std::string& name() const { return name_; }

    // Word access at a byte offset of the block; nullopt/false for an offset the
    // model does not know, which the bus then stores and reports.
    virtual std::optional<uint32_t> read(uint32_t offset);
    virtual bool write(uint32_t offset, uint32_t value);

    // The model's state for checkpoints; a block without state has nothing to add.
    virtual void serialize(Archive&) {}

    // The register's name for traces and reports; empty when unknown.
    virtual std::string registerName(uint32_t offset) const;

    // Called by the bus when the firmware writes a read-only register.
    std::function<void(const std::string&)> onReadOnlyWrite;

protected:
    void define(uint32_t offset, Register reg) { registers_[offset] = std::move(reg); }
    void define(std::initializer_list<std::pair<uint32_t, Register>> regs);

    // Helpers for the common register kinds.
    static Register plain(const char* name, uint32_t& storage, uint32_t writeMask = 0xFFFFFFFF);
    static Register readOnly(const char* name, Reader read) { return {name, std::move(read), nullptr}; }

private:
    std::string name_;
    std::map<uint32_t, Register> registers_;
};

}  // namespace sim
