// The frame of the benchmarks (programs that print, not tests): the card
// sizes to run, a folder of its own for each run, and the median time of
// several runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The card sizes given on the command line, else the defaults.
inline std::vector<int> bench_sizes(int argc, char **argv, std::vector<int> defaults)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(atoi(argv[i]));
    return sizes.empty() ? defaults : sizes;
}

// A fresh folder under /tmp for one run's device root, removed with
// everything in it when the run ends.
class BenchRoot {
public:
    explicit BenchRoot(const std::string &name)
    {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            folder = pattern;
    }
    ~BenchRoot()
    {
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
    BenchRoot(const BenchRoot &) = delete;
    BenchRoot &operator=(const BenchRoot &) = delete;
    // Empty when no folder could be made.
    const std::string &path() const { return folder; }

private:
    std::string folder;
};

// The median of runs timings of run, in milliseconds.
inline double bench_median_ms(int runs, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[static_cast<size_t>(runs / 2)];
}
