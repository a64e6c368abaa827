#include "platform/State.h"

namespace sim {

uint64_t Archive::count(size_t size)
{
    uint64_t n = size;
    (*this)(n);
    checkCount(n);
    return n;
}

Archive& Archive::operator()(bool& b)
{
    uint8_t byte = b;
    (*this)(byte);
    if (byte > 1)
        refuse("a truth value of " + std::to_string(byte));
    b = byte;
    return *this;
}

Archive& Archive::operator()(std::string& s)
{
    s.resize(count(s.size()));
    raw(s.data(), s.size());
    return *this;
}

// An event keeps its time and its place among the events of its tick; on
// restore it is armed again on the board's clock.
Archive& Archive::operator()(Clock::Event& e)
{
    bool armed = e.armed();
    Ticks when = e.when();
    uint64_t sequence = e.sequence();
    (*this)(armed)(when)(sequence);
    if (loading()) {
        clock_.cancel(e);
        if (armed)
            clock_.restore(e, when, sequence);
    }
    return *this;
}

void Archive::refuse(const std::string& what)
{
    throw std::runtime_error("checkpoint holds " + what + ": damaged, or written by another build of the board");
}

void Saver::raw(void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

// Every element takes at least one byte of the state.
void Loader::checkCount(uint64_t n)
{
    if (n > bytes_.size() - next_)
        throw std::runtime_error("checkpoint state claims " + std::to_string(n) + " elements where " +
                                 std::to_string(bytes_.size() - next_) + " bytes remain");
}

void Loader::raw(void* data, size_t size)
{
    if (size > bytes_.size() - next_)
        throw std::runtime_error("checkpoint ends early: it was written by another build of the board");
    std::memcpy(data, bytes_.data() + next_, size);
    next_ += size;
}

}  // namespace sim
