// nmea_dump_bench: nmea-dump over a dense receiver log (the given logs, or
// the NMEA captures kept with the tests, repeated to DENSE_BYTES), beside
// gpsdecode over the same log when it is installed.  Both whole processes,
// output to /dev/null, medians of RUNS runs; a benchmark that prints, not a
// test.
//
// usage: nmea_dump_bench [LOG...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/bench_run.h"

namespace {

constexpr int RUNS = 5;
constexpr size_t DENSE_BYTES = 32u << 20;

std::vector<std::string> default_logs()
{
    std::vector<std::string> logs;
    for (const auto &entry : std::filesystem::directory_iterator(NMEA_TEST_DATA))
        if (entry.path().extension() == ".log")
            logs.push_back(entry.path().string());
    std::sort(logs.begin(), logs.end());
    return logs;
}

std::string read_all(const std::vector<std::string> &logs)
{
    std::string text;
    for (const std::string &path : logs) {
        std::ifstream in(path, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

// The logs one after the other, over and over, to at least DENSE_BYTES.
bool write_dense(const std::string &path, const std::string &logs)
{
    std::ofstream out(path, std::ios::binary);
    for (size_t written = 0; written < DENSE_BYTES; written += logs.size())
        out << logs;
    return static_cast<bool>(out);
}

// The median time of a shell command in ms; failed set when a run failed.
double median_command_ms(const std::string &command, bool *failed)
{
    return bench_median_ms(RUNS, [&] { *failed |= std::system(command.c_str()) != 0; });
}

void print_figure(const char *name, double ms, size_t bytes)
{
    printf("%-10s %9.1f ms  %7.1f MB/s\n", name, ms, static_cast<double>(bytes) / ms / 1e3);
}

}  // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> logs =
        argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : default_logs();
    const std::string text = read_all(logs);
    const BenchRoot bench("nmea-dump-bench");
    const std::string dense = bench.path() + "/dense.log";
    if (text.empty() || bench.path().empty() || !write_dense(dense, text)) {
        fprintf(stderr, "nmea_dump_bench: cannot make a dense log from %zu logs\n", logs.size());
        return 1;
    }
    const size_t bytes = std::filesystem::file_size(dense);
    printf("dense log: %zu logs of %zu bytes repeated to %zu bytes\n", logs.size(), text.size(), bytes);

    bool failed = false;
    const double ours = median_command_ms("'" NMEA_DUMP_PATH "' '" + dense + "' >/dev/null", &failed);
    print_figure("nmea-dump", ours, bytes);
    if (std::system("command -v gpsdecode >/dev/null 2>&1") != 0) {
        printf("gpsdecode  not installed: yardstick skipped (apt-get install gpsd-clients)\n");
        return failed ? 1 : 0;
    }
    const double theirs = median_command_ms("gpsdecode <'" + dense + "' >/dev/null", &failed);
    print_figure("gpsdecode", theirs, bytes);
    printf("nmea-dump runs %.1fx gpsdecode\n", theirs / ours);
    return failed ? 1 : 0;
}
