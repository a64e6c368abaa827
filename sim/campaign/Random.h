// The campaign's random numbers: SplitMix64, seeded from the campaign's seed
// and the run's index only, so that the same seed gives the same runs on any
// machine and with any number of jobs.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::campaign {

class Random {
public:
    Random(uint64_t seed, uint64_t run) : state_(mix(seed) ^ mix(run + 0x632be59bd9b4e019ull)) {}

    uint64_t next() { return mix(state_ += kGolden); }
    // lo..hi, both included.
    int64_t between(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
    bool chance(double p) { return double(next() >> 11) / double(uint64_t(1) << 53) < p; }
    template <class T> const T& pick(const std::vector<T>& from) { return from[size_t(between(0, int64_t(from.size()) - 1))]; }

private:
    static constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ull;
    static uint64_t mix(uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

}  // namespace sim::campaign
