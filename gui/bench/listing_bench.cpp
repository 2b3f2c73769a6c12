// listing_bench: the browser's list of all recordings on a card of N files,
// beside `find ... -printf | sort` over the same folders (the cost of just
// reading and ordering the names).  Medians of several runs; a benchmark
// that prints, not a test.
//
// usage: listing_bench [FILES...]      (default 1000 4000)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/recordings/recording_list.h"
#include "platform/platform.h"
#include "sim/bench_run.h"

namespace {

constexpr int RUNS = 7;
const char *const FOLDERS[] = {DRIVE_DIR, EVENT_DIR, MOTION_DIR, KEEP_DIR, TIMELAPSE_DIR, CAMCORDER_DIR};
const char *const TAGS[] = {"DRV", "EVT", "MOT", "KEP", "LAP", "CAM"};

// Most files in Drive, one in eight in each other folder by turns, and a
// file still being written beside every hundredth.
bool lay_out(const std::string &root, int files)
{
    for (const char *folder : {"/mnt", "/mnt/SD0"})
        mkdir((root + folder).c_str(), 0755);
    for (const char *folder : FOLDERS)
        if (mkdir((root + folder).c_str(), 0755) != 0)
            return false;
    for (int i = 0; i < files; i++) {
        const int folder = i % 8 < 3 ? 0 : i % 8 - 2;
        char name[64];
        snprintf(name, sizeof name, "/2014%02d%02d%c%02d%02d%02d_%s_%c%d.avi", 1 + i / 8064 % 12,
                 1 + i / 288 % 28, i % 100 == 99 ? '_' : '-', i / 12 % 24, i % 12 * 5, i % 60, TAGS[folder],
                 i % 3 ? 'D' : 'P', 1 + i % 2);
        const int fd = open((root + FOLDERS[folder] + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return false;
        close(fd);
    }
    return true;
}

int run_one(int files)
{
    const BenchRoot bench("listing-bench");
    const std::string &root = bench.path();
    if (root.empty() || !lay_out(root, files)) {
        fprintf(stderr, "listing_bench: cannot lay out a card of %d files\n", files);
        return 1;
    }
    setenv("SIM_ROOT", root.c_str(), 1);
    std::string find = "find";
    for (const char *folder : FOLDERS)
        find += " '" + root + folder + "'";
    find += " -maxdepth 1 -type f -name '*.avi' -printf '%f\\n' | sort >/dev/null";
    RecordingList list;
    const double listing = bench_median_ms(RUNS, [&] { list.loadAll(); });
    int result = 0;
    const double yardstick = bench_median_ms(RUNS, [&] { result |= std::system(find.c_str()) == 0 ? 0 : 1; });
    printf("%6d files  %8.2f ms listing (%zu listed)  %8.2f ms find | sort  %5.2fx\n", files, listing,
           list.size(), yardstick, listing / yardstick);
    fflush(stdout);
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    if (platform_select("sim") != 0) {
        fprintf(stderr, "listing_bench: no simulated board\n");
        return 1;
    }
    int failed = 0;
    for (int files : bench_sizes(argc, argv, {1000, 4000}))
        failed |= run_one(files);
    return failed;
}
