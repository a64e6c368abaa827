/*
 * Saves and restores checkpoints through the same operators: a call writes the value out or
 * replaces it, depending on whether the archive is a Saver or a Loader. The order of calls is the
 * layout of the data, so both directions must make the same ones.
 */
#include "State.h"

namespace sim {

Archive& Archive::operator()(std::string& s)
{
    uint64_t n = s.size();
    (*this)(n);
    // Checked before resize, so a damaged length cannot ask for a huge string.
    bound(n);
    s.resize(n);
    raw(s.data(), n);
    return *this;
}

// An event keeps its time; on restore it is armed again on the board's clock.
Archive& Archive::operator()(Clock::Event& e)
{
    bool armed = e.armed();
    Ticks when = e.when();
    (*this)(armed)(when);
    if (loading()) {
        clock_.cancel(e);
        if (armed)
            clock_.schedule(e, when);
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

void Loader::raw(void* data, size_t size)
{
    // Compared by subtraction because next_ + size could wrap.
    if (size > bytes_.size() - next_)
        throw std::runtime_error("checkpoint ends early: it was written by another build of the board");
    std::memcpy(data, bytes_.data() + next_, size);
    next_ += size;
}

void Loader::bound(uint64_t count)
{
    if (count > bytes_.size() - next_)
        refuse(std::to_string(count) + " elements where " + std::to_string(bytes_.size() - next_) + " bytes are left");
}

}  // namespace sim
