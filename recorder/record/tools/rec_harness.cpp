// rec_harness: records with the simulated encoder in a device root through
// the record manager and the writers (as vidrec does once its control loop
// drives them), then checks every finished file: the index against the
// chunks and the FSH text stream, and a clean decode by ffmpeg.
//
// usage: rec_harness [--seconds N] [--cameras 1|2] [--root DIR] [--kill-after S]
//   --kill-after S: a child records and is killed with SIGKILL after S
//   seconds; the parent then runs the start-up repair and checks the
//   repaired file.
//   --drive-clusters N: a card whose Drive region has N clusters of 32 KiB;
//   the harness reports the region's highest use against its size.
//   --damage-table: the first finished file is damaged the ways a card
//   damages recordings (zeroed tails of 2-90 %, a zeroed 4 KiB block and a
//   garbled chunk length at 25/50/75 %), repaired, and each repaired copy
//   checked: index check, clean decode, and every intact frame still there.
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk.manager.h"
#include "encoder/encoder.data_queue.h"
#include "encoder_rows.h"
#include "hal/velko/hal_encoder.h"
#include "platform/platform.h"
#include "base/qva_time.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record/tools/ffmpeg_check.h"
#include "record/manager/record.manager.h"
#include "sim/card_damage.h"
#include "sim/card_device.h"
#include "sim/vpu_device.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/app/system.manager.h"
#include "system/core/system.running.h"
#include "system/core/system.msgq.h"

namespace fs = std::filesystem;

namespace {

constexpr int AUDIO_RATE = 22050;
constexpr int AUDIO_BLOCK = 2048;

struct options {
    int seconds = 70;
    int cameras = 2;
    int kill_after = 0;
    int drive_clusters = 0;
    bool damage_table = false;
    std::string root;
};

std::atomic<bool> audio_on{false};

encoder_param_t row(int fps, uint16_t width, uint16_t height)
{
    return encoder_row(fps, width, height, 2048, 45);
}

uint32_t full_status(void) { return record_get_system_mode() | record_get_status(); }

void audio_loop()
{
    uint8_t block[AUDIO_BLOCK];
    uint64_t sample = 0;
    while (audio_on) {
        for (int i = 0; i < AUDIO_BLOCK / 2; i++, sample++) {
            int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * sample / AUDIO_RATE));
            block[2 * i] = static_cast<uint8_t>(v);
            block[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        hal_encoder_push_audio(block);
        msleep_select(1000 * AUDIO_BLOCK / 2 / AUDIO_RATE);
    }
}

bool start_device(const options &o)
{
    sys_config_t *c = config_set_default();
    c->acc_state = 1;
    c->front_fps = 30;
    c->rear_fps = 30;
    c->uiTimelapse = 0;
    MAX_CAMERA_CHANNEL = static_cast<uint8_t>(o.cameras);
    device_info_t *info = get_device_info();
    info->front = {};
    info->front.enable = 1;
    info->front.width = 1280;
    info->front.height = 720;
    info->rear = {};
    info->rear.enable = o.cameras == 2;
    info->rear.width = 640;
    info->rear.height = 480;
    for (int ch = 0; ch < 4; ch++)
        config_set_record_fps(ch, 30);
    sim_vpu_set_payload_mode(false);
    if (msgq_init() != 1 || hal_encoder_open() != 0)
        return false;
    data_queue_set_status_source(full_status);
    data_queue_set_audio_units(data_queue_audio_units_per_sec(AUDIO_RATE, 16, AUDIO_BLOCK));
    if (data_queue_init(0, hal_encoder_fd(), 5) != 1)
        return false;
    encoder_param_t table[ENCODER_PARAM_ROWS] = {row(30, 1280, 720), row(30, 640, 480), row(30, 320, 240),
                                                 row(30, 320, 240)};
    if (hal_encoder_set_params(o.cameras, table) < 0 || hal_encoder_set_audio_size(AUDIO_BLOCK) != 0 ||
        hal_encoder_start() != 0)
        return false;
    audio_on = true;
    return true;
}

void recover_all(void)
{
    for (int kind : {DISK_RECOVER_DRIVE, DISK_RECOVER_MOTION, DISK_RECOVER_TIMELAPSE, DISK_RECOVER_EVENT,
                     DISK_RECOVER_CAMCORDER, DISK_RECOVER_KEEP})
        disk_recover_folder(DISK_ROOT, kind);
}

// Records for o.seconds; returns once every file is finalised.
int record(const options &o)
{
    system_set_running(1);
    if (!start_device(o)) {
        fprintf(stderr, "rec_harness: the simulated encoder does not start\n");
        return 1;
    }
    std::thread audio(audio_loop);
    recover_all();
    init_disk_manager();
    init_recoding();
    ThreadProcCheckElapseTime();
    reset_system_mode();
    send_record_ready();
    int64_t most_used = 0;
    for (int ms = 0; ms < o.seconds * 1000; ms += 250) {
        msleep_select(250);
        int64_t used = disk_manager_state()->part[DISK_KIND_DRIVE].used;
        most_used = used > most_used ? used : most_used;
    }
    if (o.drive_clusters) {
        int64_t region = int64_t{o.drive_clusters - 1} * 32768;
        printf("Drive region: %lld bytes, limit %lld, highest use %lld (%s)\n",
               static_cast<long long>(region),
               static_cast<long long>(disk_manager_state()->part[DISK_KIND_DRIVE].limit),
               static_cast<long long>(most_used), most_used <= region ? "no overflow" : "OVERFLOW");
        if (most_used > region)
            return 1;
    }
    send_record_event_stop(1);
    send_record_close();
    for (int i = 0; i < 250 && record_get_status() != 0; i++)
        msleep_select(250);
    audio_on = false;
    audio.join();
    hal_encoder_stop();
    send_disk_man_close();
    return record_get_status() == 0 ? 0 : 1;
}

// Checks every finished Drive file; returns the number of files that fail.
int check_files(const options &o)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(o.root + "/mnt/SD0/Drive"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    int failed = 0;
    for (const std::string &name : names) {
        std::string path = std::string(DISK_ROOT) + "/Drive/" + name;
        bool final_name = name.size() > 8 && name[8] == '-';
        avi_context_t *avi = avi_open_file(path.c_str(), 0, 0);
        uint32_t frames = avi ? avi->video[0].frames : 0;
        uint32_t rear = avi ? avi->video[1].frames : 0;
        uint32_t texts = avi ? avi->text.chunks : 0;
        if (avi)
            avi_close_file(avi);
        bool checked = avi_check_file(path.c_str(), stdout) == 0;
        bool clean = ffmpeg_decodes_cleanly(o.root + path);
        printf("%s: %u front, %u rear frames, %u front FSHs; name %s, check %s, decode %s\n", path.c_str(),
               frames, rear, texts, final_name ? "final" : "TEMPORARY", checked ? "passed" : "FAILED",
               clean ? "clean" : "ERRORS");
        failed += !(final_name && checked && clean && frames == texts && frames > 0);
    }
    printf("%zu files, %d failed\n", names.size(), failed);
    return names.empty() ? 1 : failed;
}

struct damage_case {
    std::string name;
    int kind;  // 0 zeroed tail, 1 zeroed block, 2 garbled chunk length
    int percent;
};

struct frame_pair {
    uint64_t from;  // the frame's video chunk up to the end of its FSH chunk
    uint64_t to;
};

// The frames of a finished file, each with its FSH, from its index.
std::vector<frame_pair> frame_pairs(const std::string &path)
{
    std::vector<frame_pair> pairs;
    avi_context_t *avi = avi_open_file(path.c_str(), 0, 0);
    for (uint32_t i = 0; avi && i + 1 < avi->entries; i++) {
        const avi_index_entry_t &v = avi->index[i];
        const avi_index_entry_t &t = avi->index[i + 1];
        if (v.tag[2] == 'd' && t.tag[2] == 't')
            pairs.push_back({v.offset, uint64_t{t.offset} + 8 + t.length});
    }
    if (avi)
        avi_close_file(avi);
    return pairs;
}

// Damages a copy of the good file; returns the damaged byte range.
frame_pair apply_damage(const damage_case &c, const char *path, uint64_t movi_end)
{
    uint64_t at = AVI_HEADER_BYTES + (movi_end - AVI_HEADER_BYTES) * static_cast<uint64_t>(c.percent) / 100;
    if (c.kind == 0) {
        sim_card_zero_tail(path, at);
        return {at, UINT64_MAX};
    }
    if (c.kind == 1) {
        sim_card_zero_block(path, at, 4096);
        return {at, at + 4096};
    }
    int64_t chunk = sim_card_bad_chunk_length(path, at, 0x00FFFFF0);
    return {static_cast<uint64_t>(chunk) + 4, static_cast<uint64_t>(chunk) + 8};
}

// Damages the first finished Drive file every way the table names and
// checks each repaired copy; returns the number of cases that fail.
int damage_table(const options &o)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(o.root + "/mnt/SD0/Drive"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        return 1;
    std::string good = std::string(DISK_ROOT) + "/Drive/" + names[0];
    std::vector<frame_pair> frames = frame_pairs(good);
    avi_context_t *avi = avi_open_file(good.c_str(), 0, 0);
    uint64_t movi_end = avi && avi->entries ? avi->index[avi->entries - 1].offset + 8 + FSH_SIZE : 0;
    if (avi)
        avi_close_file(avi);
    std::vector<damage_case> cases;
    for (int pct : {2, 5, 10, 25, 50, 75, 90})
        cases.push_back({std::to_string(pct) + " % zeroed tail", 0, 100 - pct});
    for (int pct : {25, 50, 75}) {
        cases.push_back({"4 KiB zeroed at " + std::to_string(pct) + " %", 1, pct});
        cases.push_back({"bad chunk length at " + std::to_string(pct) + " %", 2, pct});
    }
    std::string copy = std::string(DISK_ROOT) + "/Drive/damaged.avi";
    int failed = 0;
    for (const damage_case &c : cases) {
        // Cut-off files have no index yet: the copy ends with the last chunk.
        fs::copy_file(o.root + good, o.root + copy, fs::copy_options::overwrite_existing);
        fs::resize_file(o.root + copy, movi_end);
        frame_pair hit = apply_damage(c, copy.c_str(), movi_end);
        size_t intact = 0;
        for (const frame_pair &f : frames)
            intact += f.to <= hit.from || f.from >= hit.to;
        avi = avi_open_file(copy.c_str(), 1, 1);
        bool repaired = avi && avi_close_file(avi) == 0;
        size_t kept = frame_pairs(copy).size();
        bool checked = repaired && avi_check_file(copy.c_str(), stdout) == 0;
        bool clean = repaired && ffmpeg_decodes_cleanly(o.root + copy);
        printf("%-28s %zu of %zu frames intact, %zu kept; check %s, decode %s\n", c.name.c_str(), intact,
               frames.size(), kept, checked ? "passed" : "FAILED", clean ? "clean" : "ERRORS");
        failed += !(checked && clean && kept >= intact);
    }
    fs::remove(o.root + copy);
    printf("%zu damage cases, %d failed\n", cases.size(), failed);
    return failed;
}

options parse(int argc, char **argv)
{
    options o;
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0)
            o.seconds = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--cameras") == 0)
            o.cameras = atoi(argv[i + 1]) == 1 ? 1 : 2;
        else if (strcmp(argv[i], "--root") == 0)
            o.root = argv[i + 1];
        else if (strcmp(argv[i], "--drive-clusters") == 0)
            o.drive_clusters = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--kill-after") == 0)
            o.kill_after = atoi(argv[i + 1]);
    }
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--damage-table") == 0)
            o.damage_table = true;
    if (o.root.empty()) {
        char pattern[] = "/tmp/rec_harness.XXXXXX";
        o.root = mkdtemp(pattern) ? pattern : "/tmp/rec_harness";
    }
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    options o = parse(argc, argv);
    fs::create_directories(o.root + "/mnt/SD0");
    fs::create_directories(o.root + "/sim");
    if (o.drive_clusters) {
        FILE *conf = fopen((o.root + "/sim/card.conf").c_str(), "w");
        if (conf) {
            fprintf(conf, "cluster_size 32768\nNOR %d\n", o.drive_clusters);
            fclose(conf);
        }
    }
    // The rear camera's video chip answers: names end in 2.
    std::string rear_check = o.root + "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check";
    fs::create_directories(fs::path(rear_check).parent_path());
    FILE *f = fopen(rear_check.c_str(), "w");
    if (f) {
        fputs(o.cameras == 2 ? "1\n" : "0\n", f);
        fclose(f);
    }
    setenv("SIM_ROOT", o.root.c_str(), 1);
    setenv("SIM_IPC_KEY_OFFSET", std::to_string(static_cast<long>(getpid()) << 8).c_str(), 1);
    platform_select("sim");
    sim_card_attach();
    printf("device root %s\n", o.root.c_str());
    int status = 0;
    if (o.kill_after > 0) {
        pid_t child = fork();
        if (child == 0) {
            o.seconds = o.kill_after * 10;
            _exit(record(o));
        }
        sleep(static_cast<unsigned>(o.kill_after));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        printf("recorder killed after %d s; start-up repair:\n", o.kill_after);
        msgq_init();
        recover_all();
    } else {
        status = record(o);
    }
    int failed = check_files(o);
    if (o.damage_table && failed == 0)
        failed = damage_table(o);
    int qid = plat_msgget(MSGQ_KEY, 0);
    if (qid >= 0)
        msgctl(qid, IPC_RMID, nullptr);
    return (o.kill_after > 0 ? 0 : status) || failed ? 1 : 0;
}
