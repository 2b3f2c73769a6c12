/*
 * Computes a whole sine clip in memory and writes it out without a header, refusing pitches the
 * sample rate cannot carry.
 */
#include "tools/placeholder_sound.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPeak = 6000.0;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

bool makeTone(const std::string &path, int ms, int hz, std::string &error)
{
    if (ms <= 0 || hz <= 0 || hz >= kRate / 2) {
        error = "tone needs MS > 0 and 0 < HZ < 11025";
        return false;
    }
    // The product is taken in 64 bits because 100000 ms times 22050 already overflows an int; 100
    // ms gives 2205 samples.
    std::vector<int16_t> samples(size_t(int64_t(ms) * kRate / 1000));
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = int16_t(kPeak * std::sin(2 * kPi * hz * double(i) / kRate));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(samples.data()),
              std::streamsize(samples.size() * sizeof(int16_t)));
    // A failed open or write also shows here, since the stream keeps its error state.
    if (!out.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
