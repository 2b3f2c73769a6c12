// The frame of the card benchmarks (programs that print, not tests): the
// card sizes to run, and a device root of its own for each run.
#pragma once

#include <cstdlib>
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
