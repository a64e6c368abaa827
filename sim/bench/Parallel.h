// Runs a benchmark's independent jobs (each a board of its own) on a few
// threads, taking the next job as one finishes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

inline void runParallel(size_t jobs, const std::function<void(size_t)>& job, unsigned mostThreads)
{
    std::mutex m;
    size_t next = 0;
    std::vector<std::thread> workers;
    unsigned n = std::min(mostThreads, std::max(1u, std::thread::hardware_concurrency() / 2));
    for (unsigned i = 0; i < n; ++i)
        workers.emplace_back([&] {
            for (;;) {
                size_t k;
                {
                    std::lock_guard<std::mutex> lock(m);
                    if (next == jobs)
                        return;
                    k = next++;
                }
                job(k);
            }
        });
    for (std::thread& t : workers)
        t.join();
}

}  // namespace bench
