// A board's state as bytes, for checkpoints. Every stateful part describes its
// state once, in `serialize`, and the same description saves and restores it.
#pragma once

#include "platform/Clock.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {

class Archive {
public:
    explicit Archive(Clock& clock) : clock_(clock) {}
    virtual ~Archive() = default;
    virtual bool loading() const = 0;

    // A value that describes its own parts, or plain bytes. Bools and
    // enumerations are never restored as raw bytes: a byte that is not one of
    // their values would be undefined behaviour in the board.
    template <class T> Archive& operator()(T& value)
    {
        if constexpr (requires { value.serialize(*this); }) {
            value.serialize(*this);
        } else {
            static_assert(std::is_trivially_copyable_v<T> && !std::is_enum_v<T>,
                          "an enumeration is saved with Archive::choice, which checks it on restore");
            raw(&value, sizeof value);
        }
        return *this;
    }
    Archive& operator()(bool& b);   // one byte, restored only as 0 or 1
    template <class T, size_t N> Archive& operator()(std::array<T, N>& a)
    {
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
            raw(a.data(), sizeof a);
        else
            for (T& x : a)
                (*this)(x);
        return *this;
    }
    Archive& operator()(std::string& s);
    template <class A, class B> Archive& operator()(std::pair<A, B>& p) { return (*this)(p.first)(p.second); }
    template <class T> Archive& operator()(std::vector<T>& v) { return sequence(v); }
    template <class T> Archive& operator()(std::deque<T>& d) { return sequence(d); }
    template <class K, class V> Archive& operator()(std::map<K, V>& m);
    Archive& operator()(Clock::Event& e);
    // Saves or restores the number of elements of a container; a restored one
    // is bounded by the bytes that remain.
    uint64_t count(size_t size);
    // Saves or restores an index into a table of `size` entries; a restored
    // one outside it is refused.
    template <class T> Archive& index(T& value, size_t size)
    {
        (*this)(value);
        if (loading() && !(value >= 0 && uint64_t(value) < size))
            refuse("an index of " + std::to_string(uint64_t(value)) + " into a table of " + std::to_string(size));
        return *this;
    }

    // Saves or restores an enumeration whose enumerators run from 0 to `last`.
    template <class E> Archive& choice(E& value, E last)
    {
        static_assert(std::is_enum_v<E>);
        auto n = std::underlying_type_t<E>(value);
        index(n, size_t(last) + 1);
        value = E(n);
        return *this;
    }

    // A restored value outside what the board can hold refuses the checkpoint.
    static void refuse(const std::string& what);

protected:
    template <class Sequence> Archive& sequence(Sequence& s);
    virtual void raw(void* data, size_t size) = 0;
    // Refuses a count of elements that the bytes still to come cannot hold.
    virtual void checkCount(uint64_t) {}
    Clock& clock_;
};

class Saver : public Archive {
public:
    using Archive::Archive;
    bool loading() const override { return false; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void raw(void* data, size_t size) override;
    std::vector<uint8_t> bytes_;
};

class Loader : public Archive {
public:
    Loader(Clock& clock, std::vector<uint8_t> bytes) : Archive(clock), bytes_(std::move(bytes)) {}
    bool loading() const override { return true; }
    bool atEnd() const { return next_ == bytes_.size(); }

private:
    void raw(void* data, size_t size) override;
    void checkCount(uint64_t n) override;
    std::vector<uint8_t> bytes_;
    size_t next_ = 0;
};

template <class Sequence> Archive& Archive::sequence(Sequence& s)
{
    s.resize(count(s.size()));
    for (auto& x : s)
        (*this)(x);
    return *this;
}

template <class K, class V> Archive& Archive::operator()(std::map<K, V>& m)
{
    uint64_t n = count(m.size());
    if (!loading()) {
        for (auto& [k, v] : m) {
            K key = k;
            (*this)(key)(v);
        }
        return *this;
    }
    m.clear();
    for (uint64_t i = 0; i < n; ++i) {
        K key{};
        (*this)(key);
        (*this)(m[key]);
    }
    return *this;
}

}  // namespace sim
