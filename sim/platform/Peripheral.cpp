/*
 * Dispatches word accesses through a map from byte offset to register handlers, which derived
 * models fill with define. The offset must match exactly.
 */
#include "platform/Peripheral.h"

namespace sim {

std::optional<uint32_t> Peripheral::read(uint32_t offset)
{
    auto it = registers_.find(offset);
    if (it == registers_.end())
        return std::nullopt;
    return it->second.read ? it->second.read() : 0;
}

bool Peripheral::write(uint32_t offset, uint32_t value)
{
    auto it = registers_.find(offset);
    if (it == registers_.end())
        return false;
    // A read-only register still counts as known, so the write returns true and is at most
    // reported.
    if (it->second.write)
        it->second.write(value);
    else if (onReadOnlyWrite)
        onReadOnlyWrite(it->second.name);
    return true;
}

std::string Peripheral::registerName(uint32_t offset) const
{
    auto it = registers_.find(offset);
    return it == registers_.end() ? std::string() : std::string(it->second.name);
}

void Peripheral::define(std::initializer_list<std::pair<uint32_t, Register>> regs)
{
    // A repeated offset replaces the earlier entry.
    for (const auto& [offset, reg] : regs)
        registers_[offset] = reg;
}

Peripheral::Register Peripheral::plain(const char* name, uint32_t& storage, uint32_t writeMask)
{
    // The handlers hold a reference to the storage, so it must live as long as the register entry.
    return {name, [&storage] { return storage; }, [&storage, writeMask](uint32_t v) { storage = v & writeMask; }};
}

}  // namespace sim
