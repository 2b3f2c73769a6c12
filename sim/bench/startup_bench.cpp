// startup_bench: time from exec of the recorder to its start-up notice and
// to its first recording, in a device root whose Drive folder is full of
// finished recordings (1 MiB each, the region just full, so start-up also
// frees space).  Prints one line per card size; the time per file should
// stay flat as the card grows.
//
// usage: startup_bench [FILES...]      (default 1000 4000 10000)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "system/core/system.msgq.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr long FILE_BYTES = 1 << 20;
constexpr long CLUSTER_BYTES = 32768;

bool make_root(const std::string &root, int files)
{
    if (std::system((std::string(STARTUP_BENCH_SIMDEV) + " init " + root + " >/dev/null").c_str()) != 0)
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

pid_t start_recorder(const std::string &root)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int out = open((root + "/vidrec.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir((root + "/app").c_str()) != 0 || out < 0)
        _exit(99);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execl("./bin/vidrec", "./bin/vidrec", static_cast<char *>(nullptr));
    _exit(98);
}

// Milliseconds from start until `id` reaches the GUI's receiver; -1 after a minute and a half.
long wait_for(int32_t id, bench_clock::time_point start)
{
    while (bench_clock::now() - start < std::chrono::seconds(90)) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_UI, 1) > 0) {
            if (msg.id == id)
                return static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(bench_clock::now() - start)
                        .count());
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

void send(int32_t id, int32_t value = 0) { msgq_send_value(MSGQ_SYSTEM, id, value, 0); }

int run_one(int files)
{
    char pattern[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string root = pattern;
    int result = 1;
    if (make_root(root, files)) {
        setenv("SIM_ROOT", root.c_str(), 1);
        msgq_flush(0);
        for (auto [id, value] : {std::pair{MSG_UI_SET_ACC, 1}, std::pair{MSG_UI_SET_FRONT_FPS, 30},
                                 std::pair{MSG_UI_SET_REAR_FPS, 30}, std::pair{MSG_UI_SET_CAMERA_COUNT, 2},
                                 std::pair{MSG_UI_CFG_COMPLETE, 0}})
            send(id, value);
        const auto start = bench_clock::now();
        const pid_t pid = start_recorder(root);
        const long initialised = wait_for(MSG_UI_RECORDER_INITIALIZE, start);
        const long recording = initialised < 0 ? -1 : wait_for(MSG_UI_SWITCH_NOR_CFM, start);
        send(MSG_POWER_OFF);
        for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        printf("%6d files  %7ld ms to start-up notice  %7ld ms to recording  %6.3f ms per file  (%d freed)\n",
               files, initialised, recording, recording < 0 ? 0.0 : static_cast<double>(recording) / files,
               files - finished_recordings(root + "/mnt/SD0/Drive"));
        fflush(stdout);
        msgq_flush(0);
        result = recording < 0 ? 1 : 0;
    } else {
        fprintf(stderr, "startup_bench: cannot lay out %s\n", root.c_str());
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 4000, 10000};
    setenv("SIM_IPC_KEY_OFFSET", std::to_string(0x200000 + ((getpid() & 0x7fff) << 5)).c_str(), 1);
    if (platform_select("sim") != 0 || !msgq_init()) {
        fprintf(stderr, "startup_bench: no message queue\n");
        return 1;
    }
    int failed = 0;
    for (int files : sizes)
        failed |= run_one(files);
    msgctl(plat_msgget(MSGQ_KEY, 0), IPC_RMID, nullptr);
    return failed;
}
