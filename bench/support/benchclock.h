#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace Bench {

// Thread CPU time in milliseconds: a busy machine beside the benchmark then stretches neither
// our figure nor the reference it is compared with.
inline double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median thread CPU time of `rounds` runs of `work`.
template <typename F> double medianCpuMs(F &&work, int rounds = 15)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const double start = cpuMs();
        work();
        times.push_back(cpuMs() - start);
    }
    return median(std::move(times));
}

} // namespace Bench
