// Runs the fuzz entry over the captures and over lines mutated from them, so
// that the normal build keeps the fuzz target's checks alive.
#include "nmea_test_util.h"

#include <gtest/gtest.h>

#include <random>

// The fuzz entry is called here like an ordinary function. One test hands it each capture in one
// piece; the other mutates each line four times, checks directly that refused lines leave the
// parser state alone, and then passes the collected mutants to the entry as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int run_entry(const std::string &input)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
}

// Makes one to four edits. The loop stops on an empty line, where rng() % 0 would divide by zero.
std::string mutate(std::string line, std::mt19937 &rng)
{
    const char alphabet[] = ",*$.-0123456789ANSEWVDGP\r\x01\xff ";
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits && !line.empty(); ++i) {
        const size_t at = rng() % line.size();
        switch (rng() % 4) {
        // The - 1 leaves out the array's closing NUL, which would end the line early for c_str().
        case 0: line[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: line.erase(at, 1 + rng() % 8); break;
        case 2: line.insert(at, 1 + rng() % 3, alphabet[rng() % (sizeof alphabet - 1)]); break;
        default: line.resize(at); break;
        }
    }
    return line;
}

TEST(NmeaFuzzReplay, CapturesWhole)
{
    for (const char *name : kNmeaCaptures) {
        std::string input;
        for (const std::string &line : nmea_capture_lines(name))
            input += line + "\r\n";
        EXPECT_EQ(run_entry(input), 0) << name;
    }
}

TEST(NmeaFuzzReplay, MutatedLinesKeepTheStateWhenRefused)
{
    // The fixed seed makes a failure repeatable. The generator runs on across captures, so
    // changing one shifts the mutants of those after it.
    std::mt19937 rng(20261221);
    for (const char *name : kNmeaCaptures) {
        std::string input;
        gps_parser_t state = nmea_cleared_state();
        for (const std::string &line : nmea_capture_lines(name)) {
            for (int round = 0; round < 4; ++round) {
                const std::string bad = mutate(line, rng);
                input += bad + "\n";
                const gps_parser_t before = state;
                const uint32_t mask = nmea_parse_with(nmea_phrases_dashui, bad.c_str(), &state);
                // NMEA_REJECTED is not tested for, since a stored GSV part returns it and does
                // change the state.
                if (mask == 0 || mask == NMEA_ONLINE) {
                    EXPECT_TRUE(nmea_same_but_tag(state, before)) << name << ": " << bad;
                }
            }
        }
        EXPECT_EQ(run_entry(input), 0) << name;
    }
}

}  // namespace
