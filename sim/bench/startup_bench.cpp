// startup_bench: time from exec of the recorder to its start-up notice and
// to its first recording, in a device root whose Drive folder is full of
// finished recordings (1 MiB each, the region just full, so start-up also
// frees space).  Prints one line per card size; the time per file should
// stay flat as the card grows.
//
// With --system, the whole system on a fresh card in payload mode: from
// the board starting dashui to the first frame of the first recording on
// the card, beside the recorder alone from its exec to its first frame;
// medians of RUNS runs.
//
// usage: startup_bench [FILES...]      (default 1000 4000 10000)
//        startup_bench --system [RUNS] (default 5)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "record/avi/record.avi.h"
#include "sim/bench_run.h"
#include "system/core/system.msgq.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr long FILE_BYTES = 1 << 20;
constexpr long CLUSTER_BYTES = 32768;

bool init_root(const std::string &root)
{
    return std::system((std::string(STARTUP_BENCH_SIMDEV) + " init " + root + " >/dev/null").c_str()) == 0;
}

bool make_root(const std::string &root, int files)
{
    if (!init_root(root))
        return false;
    FILE *conf = fopen((root + "/sim/card.conf").c_str(), "w");
    if (!conf)
        return false;
    fprintf(conf, "cluster_size %ld\nNOR %ld\n", CLUSTER_BYTES, files * (FILE_BYTES / CLUSTER_BYTES));
    fclose(conf);
    const std::string drive = root + "/mnt/SD0/Drive";
    if (std::system(("mkdir -p " + drive).c_str()) != 0)
        return false;
    for (int i = 0; i < files; i++) {
        char name[64];
        snprintf(name, sizeof name, "/2014%02d%02d-%02d%02d%02d_DRV_D1.avi", 1 + i / (288 * 28) % 12,
                 1 + i / 288 % 28, i / 12 % 24, i % 12 * 5, 0);
        const int fd = open((drive + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ftruncate(fd, FILE_BYTES) != 0)
            return false;
        close(fd);
    }
    return true;
}

int finished_recordings(const std::string &folder)
{
    int count = 0;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            count += strstr(e->d_name, "-") && strstr(e->d_name, "_DRV_") ? 1 : 0;
        closedir(d);
    }
    return count;
}

// Forks and runs argv from the device root's program folder, its output
// in OUT under the root, in a process group of its own.
pid_t start_in_app(const std::string &root, const char *out, const char *const *argv)
{
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0)
            setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
    const int fd = open((root + "/" + out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir((root + "/app").c_str()) != 0 || fd < 0)
        _exit(99);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execv(argv[0], const_cast<char *const *>(argv));
    _exit(98);
}

pid_t start_recorder(const std::string &root)
{
    const char *const argv[] = {"./bin/vidrec", nullptr};
    return start_in_app(root, "vidrec.out", argv);
}

long ms_since(bench_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(bench_clock::now() - start).count());
}

// Milliseconds from start until `id` reaches the GUI's receiver; -1 after a minute and a half.
long wait_for(int32_t id, bench_clock::time_point start)
{
    while (bench_clock::now() - start < std::chrono::seconds(90)) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_UI, 1) > 0) {
            if (msg.id == id)
                return ms_since(start);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// Times from the start, in milliseconds, until a recording appears in
// Drive and until one holds more than its header (its first frame is on
// the card); -1 for what did not come within half a minute.
struct CardTimes {
    long recording = -1;
    long frame = -1;
};

CardTimes wait_for_first_frame(const std::string &root, bench_clock::time_point start)
{
    const std::string drive = root + "/mnt/SD0/Drive";
    CardTimes times;
    while (times.frame < 0 && bench_clock::now() - start < std::chrono::seconds(30)) {
        if (DIR *d = opendir(drive.c_str())) {
            while (dirent *e = readdir(d)) {
                struct stat info;
                if (e->d_name[0] == '.' || stat((drive + "/" + e->d_name).c_str(), &info) != 0)
                    continue;
                if (times.recording < 0)
                    times.recording = ms_since(start);
                if (times.frame < 0 && info.st_size > AVI_HEADER_BYTES)
                    times.frame = ms_since(start);
            }
            closedir(d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return times;
}

void send(int32_t id, int32_t value = 0) { msgq_send_value(MSGQ_SYSTEM, id, value, 0); }

// The settings the GUI hands the recorder at start, as in a drive with two cameras.
void send_settings()
{
    for (auto [id, value] : {std::pair{MSG_UI_SET_ACC, 1}, std::pair{MSG_UI_SET_FRONT_FPS, 30},
                             std::pair{MSG_UI_SET_REAR_FPS, 30}, std::pair{MSG_UI_SET_CAMERA_COUNT, 2},
                             std::pair{MSG_UI_CFG_COMPLETE, 0}})
        send(id, value);
}

// Asks the recorder to power off and waits up to 10 s, then ends it.
void stop_recorder(pid_t pid)
{
    send(MSG_POWER_OFF);
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int run_one(int files)
{
    const BenchRoot bench("startup-bench");
    const std::string &root = bench.path();
    if (root.empty() || !make_root(root, files)) {
        fprintf(stderr, "startup_bench: cannot lay out a card of %d files\n", files);
        return 1;
    }
    setenv("SIM_ROOT", root.c_str(), 1);
    msgq_flush(0);
    send_settings();
    const auto start = bench_clock::now();
    const pid_t pid = start_recorder(root);
    const long initialised = wait_for(MSG_UI_RECORDER_INITIALIZE, start);
    const long recording = initialised < 0 ? -1 : wait_for(MSG_UI_SWITCH_NOR_CFM, start);
    stop_recorder(pid);
    printf("%6d files  %7ld ms to start-up notice  %7ld ms to recording  %6.3f ms per file  (%d freed)\n",
           files, initialised, recording, recording < 0 ? 0.0 : static_cast<double>(recording) / files,
           files - finished_recordings(root + "/mnt/SD0/Drive"));
    fflush(stdout);
    msgq_flush(0);
    return recording < 0 ? 1 : 0;
}

// One start on a fresh card: the board starting dashui (whole) or the
// recorder alone with the GUI's settings already queued.
CardTimes first_frame_times(bool whole)
{
    const BenchRoot bench("startup-bench");
    const std::string &root = bench.path();
    if (root.empty() || !init_root(root))
        return {};
    setenv("SIM_ROOT", root.c_str(), 1);
    msgq_flush(0);
    if (!whole)
        send_settings();
    const char *const board[] = {STARTUP_BENCH_SIMDEV, "mcu", "run", "./bin/dashui", nullptr};
    const auto start = bench_clock::now();
    const pid_t pid = whole ? start_in_app(root, "board.out", board) : start_recorder(root);
    const CardTimes times = wait_for_first_frame(root, start);
    if (whole) {
        // The board's controller ends dashui and the recorder with it.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    } else {
        stop_recorder(pid);
    }
    msgq_flush(0);
    return times;
}

long median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run_system(int runs)
{
    setenv("SIM_VPU", "payload", 1);
    setenv("MMS_BACKEND", "headless", 1);
    std::vector<long> boardRecording, boardFrame, aloneRecording, aloneFrame;
    for (int i = 0; i < runs; i++) {
        const CardTimes board = first_frame_times(true);
        const CardTimes alone = first_frame_times(false);
        if (board.frame < 0 || alone.frame < 0) {
            fprintf(stderr, "startup_bench: no frame reached the card\n");
            return 1;
        }
        boardRecording.push_back(board.recording);
        boardFrame.push_back(board.frame);
        aloneRecording.push_back(alone.recording);
        aloneFrame.push_back(alone.frame);
    }
    printf("%-40s %8s %8s   (ms, medians of %d)\n", "", "file", "frame", runs);
    printf("%-40s %8ld %8ld\n", "board start to the first recording", median(boardRecording),
           median(boardFrame));
    printf("%-40s %8ld %8ld\n", "recorder alone, from its exec", median(aloneRecording), median(aloneFrame));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const bool system = argc > 1 && strcmp(argv[1], "--system") == 0;
    setenv("SIM_IPC_KEY_OFFSET", std::to_string(0x200000 + ((getpid() & 0x7fff) << 5)).c_str(), 1);
    if (platform_select("sim") != 0 || !msgq_init()) {
        fprintf(stderr, "startup_bench: no message queue\n");
        return 1;
    }
    int failed = 0;
    if (system) {
        failed = run_system(argc > 2 ? std::max(1, atoi(argv[2])) : 5);
    } else {
        for (int files : bench_sizes(argc, argv, {1000, 4000, 10000}))
            failed |= run_one(files);
    }
    msgctl(plat_msgget(MSGQ_KEY, 0), IPC_RMID, nullptr);
    return failed;
}
