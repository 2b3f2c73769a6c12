// repair_bench: the start-up repair of a recording cut off by a power cut
// (a frame cut in its payload, the card's zeroed clusters after it)
// against a warm sequential read of the same file, at each size given in
// MB.  Prints both medians and their ratio, and checks each repaired file.
//
// usage: repair_bench [MB...] (15 120 480 unless given)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playback/tests/playback_fixture.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"

namespace {

constexpr int ROUNDS = 5;
constexpr size_t READ_BLOCK = 64 << 10;    // the fastest block size for a plain read here
constexpr uint64_t CLUSTER_ROUND = 65536;  // the recovery cuts files to this before the repair

using clock_type = std::chrono::steady_clock;

// A cut-off recording and what the repair overwrites in it, to put back
// before the next round.
struct cut_file {
    std::string path;
    std::vector<uint8_t> header;
    uint64_t kept_end = 0;  // end of the last whole unit
    std::vector<uint8_t> tail;
    uint32_t front_frames = 0;
};

// Front and rear at 30 fps with an I-frame a second (frame sizes of the
// simulated encoder's streams, 2.3 KB a chunk on average), audio with
// every third frame, until the file holds the given bytes; then a frame
// cut in its payload and zeroed clusters.
bool write_cut_file(const std::string &path, uint64_t bytes, cut_file &out)
{
    avi_context_t *avi = avi_create_file(path.c_str());
    if (!avi)
        return false;
    avi_set_video0(avi, 1280, 720, 30.0, "H264");
    avi_set_video1(avi, 1280, 720, 30.0, "H264");
    avi_set_audio(avi, 1, 22050, 16, 1);
    avi_set_text(avi, 0);
    avi_update_header(avi);
    int n = 0;
    for (; avi->data_end < bytes; n++) {
        const bool key = n % 30 == 0;
        const int64_t ms = 100000 + n * 100 / 3;
        write_recording_unit(avi,
                             make_unit(0, ms, key, key ? 30000 : 5000, n % 3 == 0 ? 4096 : 0, 30, n % 30));
        write_recording_unit(avi, make_unit(1, ms + 5, key, key ? 15000 : 2500, 0, 30, n % 30));
        if (key)
            avi_update_header(avi);
    }
    out.path = path;
    out.front_frames = static_cast<uint32_t>(n);
    out.kept_end = avi->data_end;
    const test_unit cut = make_unit(0, 100000 + n * 100 / 3, 0, 5000, 0);
    avi_write_video0(avi, cut.video(), cut.fsh.vl, 0);
    avi_free_context(avi);
    const uint64_t cut_at = out.kept_end + 8 + cut.fsh.vl / 2;
    const uint64_t size = (cut_at / CLUSTER_ROUND + 2) * CLUSTER_ROUND;
    if (truncate(path.c_str(), static_cast<off_t>(cut_at)) != 0 ||
        truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        return false;
    out.header.resize(AVI_HEADER_BYTES);
    out.tail.resize(size - out.kept_end);
    int fd = open(path.c_str(), O_RDONLY);
    // On the card before the cut: no write-back of it runs beside the rounds.
    bool ok = fd >= 0 && fsync(fd) == 0 &&
              pread(fd, out.header.data(), out.header.size(), 0) == AVI_HEADER_BYTES &&
              pread(fd, out.tail.data(), out.tail.size(), static_cast<off_t>(out.kept_end)) ==
                  static_cast<ssize_t>(out.tail.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

bool restore(const cut_file &c)
{
    int fd = open(c.path.c_str(), O_WRONLY);
    bool ok = fd >= 0 &&
              pwrite(fd, c.header.data(), c.header.size(), 0) == static_cast<ssize_t>(c.header.size()) &&
              pwrite(fd, c.tail.data(), c.tail.size(), static_cast<off_t>(c.kept_end)) ==
                  static_cast<ssize_t>(c.tail.size()) &&
              ftruncate(fd, static_cast<off_t>(c.kept_end + c.tail.size())) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Into a page-aligned buffer: a misaligned one makes the read itself
// several times slower.
bool read_whole(const std::string &path)
{
    alignas(4096) static char block[READ_BLOCK];
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    ssize_t n = 0;
    while ((n = read(fd, block, sizeof block)) > 0) {
    }
    close(fd);
    return n == 0;
}

// The repair as the recovery runs it; the repaired file's front frames.
int64_t repair(const std::string &path)
{
    avi_context_t *avi = avi_open_file(path.c_str(), 1, 1);
    if (!avi)
        return -1;
    const int64_t frames = avi_video_frames(avi);
    return avi_close_file(avi) == 0 ? frames : -1;
}

template <typename F>
double seconds_of(F &&step)
{
    const clock_type::time_point start = clock_type::now();
    step();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool bench(const std::string &dir, int mb)
{
    cut_file c;
    const std::string path = dir + "/cut_" + std::to_string(mb) + ".avi";
    if (!write_cut_file(path, static_cast<uint64_t>(mb) * 1000000, c)) {
        fprintf(stderr, "repair_bench: cannot write %s\n", path.c_str());
        return false;
    }
    read_whole(path);  // warm
    std::vector<double> reads;
    std::vector<double> repairs;
    int64_t frames = 0;
    bool ok = true;
    for (int r = 0; r < ROUNDS && ok; r++) {
        reads.push_back(seconds_of([&] { ok = read_whole(path); }));
        repairs.push_back(seconds_of([&] { frames = repair(path); }));
        ok = ok && frames == c.front_frames && avi_check_file(path.c_str(), stderr) == 0 && restore(c);
    }
    const double read_s = median(reads);
    const double repair_s = median(repairs);
    printf("%4d MB (%zu bytes): sequential read %8.1f ms, repair %8.1f ms, repair/read %5.2fx, %s\n", mb,
           c.kept_end + c.tail.size(), read_s * 1e3, repair_s * 1e3, repair_s / read_s,
           ok ? "repaired file checked" : "REPAIR FAILED");
    unlink(path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    platform_select("device");  // host files
    char pattern[] = "/tmp/repair-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = {15, 120, 480};
    printf("medians of %d rounds, reads of %zu KiB from the page cache\n", ROUNDS, READ_BLOCK / 1024);
    bool ok = true;
    for (int mb : sizes)
        ok = bench(pattern, mb) && ok;
    std::filesystem::remove_all(pattern);
    return ok ? 0 : 1;
}
