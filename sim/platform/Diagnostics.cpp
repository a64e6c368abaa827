/*
 * Collects reports stamped with the current simulated time and optionally echoes them.
 * `reportOnce` filters by key through `seen_` and hands what is new to `report`. Both the list and
 * the keys are serialized, so a restored run does not repeat what was already reported.
 */
#include "platform/Diagnostics.h"

#include "platform/State.h"

#include <algorithm>

namespace sim {

const char* toString(ReportKind kind)
{
    switch (kind) {
    case ReportKind::UnknownRegister: return "unknown register";
    case ReportKind::Unimplemented: return "unimplemented";
    case ReportKind::ClockOff: return "clock off";
    case ReportKind::Fault: return "fault";
    case ReportKind::DefaultHandler: return "default handler";
    case ReportKind::Board: return "board";
    case ReportKind::InReset: return "in reset";
    case ReportKind::PinFunction: return "pin function";
    }
    return "?";
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

void Diagnostics::report(ReportKind kind, std::string text)
{
    if (echo)
        std::fprintf(echo, "[%s] %s: %s\n", Clock::format(clock_.now()).c_str(), toString(kind), text.c_str());
    reports_.push_back({clock_.now(), kind, std::move(text)});
}

void Diagnostics::reportOnce(ReportKind kind, const std::string& key, std::string text)
{
    // `insert` gives true in `second` only for a new key. The kind is not part of the comparison,
    // so callers have to make keys distinct across kinds.
    if (seen_.insert(key).second)
        report(kind, std::move(text));
}

void Diagnostics::serialize(Archive& a)
{
    reports_.resize(a.count(reports_.size()));
    // `PinFunction` is passed as the last valid kind, so a kind added after it must replace it
    // here.
    for (Report& r : reports_)
        a(r.time).choice(r.kind, ReportKind::PinFunction)(r.text);
    std::vector<std::string> seen(seen_.begin(), seen_.end());
    a(seen);
    seen_ = {seen.begin(), seen.end()};
}

size_t Diagnostics::count(ReportKind kind) const
{
    return size_t(std::count_if(reports_.begin(), reports_.end(), [kind](const Report& r) { return r.kind == kind; }));
}

}  // namespace sim
