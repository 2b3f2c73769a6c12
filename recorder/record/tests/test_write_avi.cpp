// The AVI writers fed unit by unit: the one-minute split on its frame and
// without it, the size cap, clock jumps, the rear camera's start, time-lapse
// files and the event clip's length limit.

#include <algorithm>
#include <cstring>

#include "disk/disk.manager.h"
#include "file_size_limit.h"
#include "base/qva_malloc.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record/manager/record.manager.h"
#include "record/manager/record.write_avi.h"
#include "record_fixture.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "proto/wire.h"

namespace {

constexpr time_t T0 = 1394712900;  // 2014-03-13 12:15:00 UTC

class Writer : public DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        struct timespec ts {
            T0, 0
        };
        ASSERT_EQ(plat_set_wall_clock(&ts), 0);
        MAX_CAMERA_CHANNEL = 2;
        sys_config_t *c = get_system_config();
        c->front_fps = 30;
        c->rear_fps = 30;
        c->timelapse_active = 0;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(ks_disk_manage_init(DISK_ROOT, 2), 1);
        init_write_avi1();
        init_write_avi1_event();
        ::testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        avi_set_size_limit(AVI_MAX_FILE_BYTES);
        get_system_config()->timelapse_active = 0;
        disk_manager_reset();
        DeviceRoot::TearDown();
    }

    // Front and rear frames at 30 fps with an I-frame every 30, audio after
    // every third front frame, from frame first to frame last - 1.
    void feed(int (*write)(const fsh_t *, const uint8_t *), int first, int last,
              bool (*skip)(int n) = nullptr, int64_t jump_at = -1, int64_t jump_ms = 0)
    {
        for (int n = first; n < last; n++) {
            if (skip && skip(n))
                continue;
            int64_t ms = 1000000 + int64_t{n} * 1000 / 30 + (jump_at >= 0 && n >= jump_at ? jump_ms : 0);
            test_unit f = make_unit(0, ms, n % 30 == 0, 900 + n % 5, 0, 30, n % 30);
            write(&f.fsh, f.bytes.data());
            test_unit r = make_unit(1, ms + 3, n % 30 == 0, 400 + n % 3, 0, 30, n % 30);
            write(&r.fsh, r.bytes.data());
            if (n % 3 == 0) {
                test_unit a = make_unit(0, ms + 5, 0, 0, 2048);
                write(&a.fsh, a.bytes.data());
            }
        }
    }

    uint32_t frames(const std::string &path, int ch) const
    {
        avi_context_t *avi = avi_open_file(path.c_str(), 0, 0);
        EXPECT_NE(avi, nullptr) << path;
        if (!avi)
            return 0;
        uint32_t n = avi->video[ch].frames;
        avi_close_file(avi);
        return n;
    }

    // Tag and flags of the first idx1 entry of a tag.
    bool first_is_key(const std::string &path, const char *tag) const
    {
        avi_context_t *avi = avi_open_file(path.c_str(), 0, 0);
        bool key = false;
        for (uint32_t i = 0; avi && i < avi->entries; i++) {
            if (memcmp(avi->index[i].tag, tag, 4) == 0) {
                key = avi->index[i].flags == AVI_FLAG_KEY;
                break;
            }
        }
        avi_close_file(avi);
        return key;
    }

    void run_normal(int first, int last, bool (*skip)(int) = nullptr, int64_t jump_at = -1,
                    int64_t jump_ms = 0)
    {
        ::testing::internal::CaptureStdout();
        avi1_open();
        feed(avi1_write_frame, first, last, skip, jump_at, jump_ms);
        avi1_close();
        log = ::testing::internal::GetCapturedStdout();
    }

    std::string log;
};

TEST_F(Writer, DriveFilesSplitAfterAMinuteOnTheFrameBeforeAnIFrame)
{
    run_normal(0, 2400);
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_EQ(files.size(), 2u) << log;
    // The clock stands still: the second file takes the next free second.
    EXPECT_EQ(files[0], "/mnt/SD0/Drive/20140313-121500_DRV_D2.avi");
    EXPECT_EQ(files[1], "/mnt/SD0/Drive/20140313-121501_DRV_D2.avi");
    // Frame 1799 (fc 29) is the first split frame past 59.5 s.
    EXPECT_EQ(frames(files[0], 0), 1800u);
    // The rear frame of the split instant comes after the split.
    EXPECT_EQ(frames(files[0], 1), 1799u);
    EXPECT_EQ(frames(files[1], 0), 600u);
    for (const std::string &f : files) {
        EXPECT_EQ(avi_check_file(f.c_str(), stderr), 0) << f;
        EXPECT_TRUE(first_is_key(f, "00dc")) << f;
        EXPECT_TRUE(first_is_key(f, "01dc")) << f;
    }
    avi_context_t *avi = avi_open_file(files[0].c_str(), 0, 0);
    ASSERT_NE(avi, nullptr);
    EXPECT_NEAR(avi_frame_rate(avi), 1799 * 1000.0 / 59966, 0.01);
    EXPECT_EQ(avi->audio.rate, 22050);
    EXPECT_EQ(avi->text.flag, 0);
    avi_close_file(avi);
}

// The camera digit of a name says how many video streams the file holds,
// whatever the rear camera's attribute reads when the file is named.
TEST_F(Writer, NameDigitFollowsTheStreamsInTheFile)
{
    struct {
        const char *name;
        uint8_t cameras;
        char rear_attribute;
        const char *file;
    } cases[] = {
        {"front only, rear plugged", 1, '1', "/mnt/SD0/Drive/20140313-121500_DRV_D1.avi"},
        {"both, rear attribute low", 2, '0', "/mnt/SD0/Drive/20140313-121500_DRV_D2.avi"},
    };
    fs::path check = host("/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check");
    fs::create_directories(check.parent_path());
    for (const auto &c : cases) {
        fs::remove_all(host("/mnt/SD0/Drive"));
        fs::create_directories(host("/mnt/SD0/Drive"));
        write_bytes(check, {static_cast<uint8_t>(c.rear_attribute), '\n'});
        MAX_CAMERA_CHANNEL = c.cameras;
        run_normal(0, 120);
        std::vector<std::string> files = list_folder("Drive");
        ASSERT_EQ(files, std::vector<std::string>{c.file}) << c.name << log;
        avi_context_t *avi = avi_open_file(files[0].c_str(), 0, 0);
        ASSERT_NE(avi, nullptr) << c.name;
        EXPECT_EQ(avi->video[1].declared, c.cameras == 2) << c.name;
        avi_close_file(avi);
    }
}

bool no_split_frames(int n) { return n % 30 == 29; }

TEST_F(Writer, MissingSplitFrameStillSplitsBeforeTheNextIFrame)
{
    run_normal(0, 2400, no_split_frames);
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_EQ(files.size(), 2u) << log;
    // 60 GOPs of 29 frames; the I-frame at 1800 opens the second file.
    EXPECT_EQ(frames(files[0], 0), 60u * 29);
    EXPECT_EQ(frames(files[1], 0), 20u * 29);
    EXPECT_TRUE(first_is_key(files[1], "00dc"));
    EXPECT_EQ(avi_check_file(files[1].c_str(), stderr), 0);
}

TEST_F(Writer, SizeCapSplitsInsteadOfRefusingChunks)
{
    avi_set_size_limit(400000);
    run_normal(0, 900);
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_GE(files.size(), 3u) << log;
    uint32_t total = 0;
    for (const std::string &f : files) {
        EXPECT_LE(fs::file_size(host(f)), 400000u) << f;
        EXPECT_EQ(avi_check_file(f.c_str(), stderr), 0) << f;
        EXPECT_TRUE(first_is_key(f, "00dc")) << f;
        total += frames(f, 0);
    }
    // Each new file waits for its I-frame, so only whole GOPs are lost at a split.
    EXPECT_GE(total, 900u - 30 * (files.size() - 1));
}

// A card that keeps refusing chunks: the file ends cleanly after a run of
// failures (what did not reach the card is not in its index), and
// recording goes on in a new file.
TEST_F(Writer, RepeatedWriteFailuresEndTheFileCleanly)
{
    ::testing::internal::CaptureStdout();
    {
        const FileSizeLimit limit(300000);  // every file stops growing at 300 kB
        EXPECT_TRUE(limit.set());
        avi1_open();
        feed(avi1_write_frame, 0, 600);
        avi1_close();
    }
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("chunk writes failed, ending"), std::string::npos) << output;
    // A file whose index did not fit is left unfinished; the start-up
    // repair finishes it.
    ::testing::internal::CaptureStdout();
    disk_recover_folder(DISK_ROOT, DISK_RECOVER_DRIVE);
    ::testing::internal::GetCapturedStdout();
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_GE(files.size(), 2u) << output;
    for (const std::string &f : files) {
        EXPECT_EQ(f[23], '-') << f;
        EXPECT_LE(fs::file_size(host(f)), 300000u) << f;
        EXPECT_EQ(avi_check_file(f.c_str(), stderr), 0) << f;
        EXPECT_TRUE(first_is_key(f, "00dc")) << f;
    }
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A card whose file system fills before the Drive region does (about two
// files fit): each refused write deletes the oldest finished Drive file
// and recording goes on without losing a frame.
TEST_F(Writer, FullCardMakesRoomFromTheOldestFinishedFile)
{
    write_text("/sim/card.conf", "write_budget 9000000\n");
    run_normal(0, 5 * 1800);
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_GE(files.size(), 2u) << log;
    EXPECT_LE(files.size(), 3u) << log;
    EXPECT_GE(count(log, "[FILE  Removed]"), 2u) << log;
    EXPECT_EQ(log.find("card full"), std::string::npos) << log;
    EXPECT_EQ(log.find("not finished"), std::string::npos) << log;
    for (const std::string &f : files) {
        EXPECT_EQ(f[23], '-') << f;
        EXPECT_EQ(avi_check_file(f.c_str(), stderr), 0) << f;
        EXPECT_EQ(frames(f, 0), 1800u) << f;
    }
}

// Nothing left to delete: one notice, no notice of a recording that is
// not on the card, no empty files while the card stays full, the GUI sees
// the recording stopped, and it resumes (announced ready, then as a new
// file) once the card takes writes again.
TEST_F(Writer, FullCardWithNothingToDeletePausesUntilThereIsRoom)
{
    write_text("/sim/card.conf", "write_budget 1000000\n");
    drain(MSGQ_UI);
    ::testing::internal::CaptureStdout();
    avi1_open();
    feed(avi1_write_frame, 0, 900);
    for (int retry = 0; retry < 3; retry++) {
        avi1_normal_writer()->last_open_try_ms -= REOPEN_INTERVAL_MS;  // the retry interval has passed
        feed(avi1_write_frame, 900 + 60 * retry, 960 + 60 * retry);
    }
    std::vector<int32_t> while_full = drain(MSGQ_UI);
    std::vector<std::string> full_files = list_folder("Drive");
    write_text("/sim/card.conf", "write_budget 100000000\n");
    avi1_normal_writer()->last_open_try_ms -= REOPEN_INTERVAL_MS;
    feed(avi1_write_frame, 1080, 1500);
    avi1_close();
    log = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(count(log, "card full"), 1u) << log;
    EXPECT_EQ(while_full, (std::vector<int32_t>{MSG_UI_REC_NOR, MSG_UI_REC_STOP_CFM}))
        << "the file that opened, then the stopped recording";
    ASSERT_EQ(full_files.size(), 1u) << log;
    EXPECT_GT(fs::file_size(host(full_files[0])), 500000u) << "the paused file keeps its frames";
    EXPECT_NE(log.find("recording resumed"), std::string::npos) << log;
    EXPECT_EQ(drain(MSGQ_UI), (std::vector<int32_t>{MSG_UI_REC_READY, MSG_UI_REC_NOR, MSG_UI_REC_NOREND}));
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_EQ(files.size(), 2u) << log;
    // Sorted by name, a final name ("-" after the date) comes first.
    EXPECT_EQ(files[1], full_files[0]) << "left for the start-up repair";
    EXPECT_EQ(files[0][23], '-') << files[0];
    EXPECT_EQ(avi_check_file(files[0].c_str(), stderr), 0);
    EXPECT_EQ(frames(files[0], 0), 1500u - 1080u);
}

// A card that refuses writes while its regions still show room (the sim's
// full switch): six finished Drive files, then 40 s of refusals with a
// retry every 5 s, then the card takes writes again.
class RefusingCard : public Writer {
protected:
    void SetUp() override
    {
        Writer::SetUp();
        for (int minute = 0; minute < 6; minute++) {
            char name[DISK_PATH_MAX];
            snprintf(name, sizeof name, "/mnt/SD0/Drive/20140313-12%02d00_DRV_D2.avi", minute);
            write_bytes(host(name), std::vector<uint8_t>(200000, 1));
            finished.push_back(name);
        }
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(ks_disk_manage_init(DISK_ROOT, 2), 1);
        ::testing::internal::GetCapturedStdout();
        drain(MSGQ_UI);
    }

    // 40 s of refusals in 5-s retry steps, from frame `from` on; returns
    // the frame after the last one fed.
    int refuse_for_40_seconds(int from)
    {
        write_text("/sim/card.conf", regions + "full 1\n");
        for (int retry = 0; retry < 8; retry++, from += 150) {
            feed(avi1_write_frame, from, from + 150);
            avi1_normal_writer()->last_open_try_ms -= REOPEN_INTERVAL_MS;  // the retry interval has passed
        }
        return from;
    }

    void take_writes_again() { write_text("/sim/card.conf", regions); }

    size_t finished_left() const
    {
        size_t left = 0;
        for (const std::string &f : finished)
            left += fs::exists(host(f)) ? 1 : 0;
        return left;
    }

    std::vector<std::string> finished;
    std::string regions;  // the card's region layout, when a test sets one
};

TEST_F(RefusingCard, LosesAtMostOneFinishedFileAndRecordingResumes)
{
    ::testing::internal::CaptureStdout();
    avi1_open();
    feed(avi1_write_frame, 0, 300);
    int next = refuse_for_40_seconds(300);
    size_t left_while_refused = finished_left();
    take_writes_again();
    feed(avi1_write_frame, next, next + 600);
    avi1_close();
    log = ::testing::internal::GetCapturedStdout();

    EXPECT_GE(left_while_refused, 5u) << log;
    EXPECT_EQ(finished_left(), left_while_refused) << log;
    EXPECT_NE(log.find("recording resumed"), std::string::npos) << log;
    std::vector<std::string> made;
    for (const std::string &f : list_folder("Drive"))
        if (std::find(finished.begin(), finished.end(), f) == finished.end() && f[23] == '-')
            made.push_back(f);
    ASSERT_EQ(made.size(), 1u) << log;
    EXPECT_EQ(avi_check_file(made[0].c_str(), stderr), 0);
    EXPECT_EQ(frames(made[0], 0), 600u);
}

// Removals stop only for the card's refusals: a Drive region whose own
// accounting goes over its limit still loses its oldest file, one per
// cycle of the space policy.
TEST_F(RefusingCard, AFullRegionStillWrapsAroundWhileTheCardRefuses)
{
    regions = "cluster_size 32768\nCFT 64\nNOR 100\nPRK 400\nLAP 400\nEVT 400\nKEP 400\nUSR 400\n";
    take_writes_again();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(ks_disk_manage_init(DISK_ROOT, 2), 1);  // 1.2 of 3.2 MB used: nothing to do
    avi1_open();
    feed(avi1_write_frame, 0, 60);
    int next = refuse_for_40_seconds(60);
    size_t left_while_refused = finished_left();
    const char *large = "/mnt/SD0/Drive/20140313-121000_DRV_D2.avi";  // finished while the card took writes
    write_bytes(host(large), {});
    fs::resize_file(host(large), 3000000);
    ASSERT_EQ(disk_list_append(DISK_KIND_DRIVE, large, 3000000), 0);
    t_disk_manager_step();
    size_t left_after_cycle = finished_left();
    feed(avi1_write_frame, next, next + 30);
    avi1_close();
    log = ::testing::internal::GetCapturedStdout();

    EXPECT_GE(left_while_refused, 5u) << log;
    EXPECT_EQ(left_after_cycle, left_while_refused - 1) << log;
}

// The GUI sees a stopped recording for as long as the card refuses (its
// "stopcfm": no recording mark), and a ready one when recording resumes.
TEST_F(RefusingCard, TheGuiSeesTheRecordingStoppedUntilItResumes)
{
    ::testing::internal::CaptureStdout();
    avi1_open();
    feed(avi1_write_frame, 0, 300);
    int next = refuse_for_40_seconds(300);
    std::vector<int32_t> while_refused = drain(MSGQ_UI);
    take_writes_again();
    feed(avi1_write_frame, next, next + 600);
    std::vector<int32_t> resumed = drain(MSGQ_UI);
    avi1_close();
    log = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(while_refused, (std::vector<int32_t>{MSG_UI_REC_NOR, MSG_UI_REC_STOP_CFM})) << log;
    EXPECT_EQ(resumed, (std::vector<int32_t>{MSG_UI_REC_READY, MSG_UI_REC_NOR})) << log;
}

// A start on a card that already refuses: the record manager's ready comes
// after the open, so the stop is told after it, and again after every ready.
TEST_F(RefusingCard, AStartOnARefusingCardIsToldStoppedAfterItsReady)
{
    write_text("/sim/card.conf", "full 1\n");
    ::testing::internal::CaptureStdout();
    avi1_open();
    std::vector<int32_t> at_open = drain(MSGQ_UI);
    avi1_ready_announced();
    feed(avi1_write_frame, 0, 30);
    std::vector<int32_t> after_ready = drain(MSGQ_UI);
    avi1_ready_announced();
    feed(avi1_write_frame, 30, 60);
    std::vector<int32_t> after_second_ready = drain(MSGQ_UI);
    avi1_close();
    log = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(at_open.empty()) << log;
    EXPECT_EQ(after_ready, std::vector<int32_t>{MSG_UI_REC_STOP_CFM}) << log;
    EXPECT_EQ(after_second_ready, std::vector<int32_t>{MSG_UI_REC_STOP_CFM}) << log;
    EXPECT_GE(finished_left(), 5u) << log;
}

TEST_F(Writer, ClockJumpEndsTheFileBeforeTheJump)
{
    struct {
        const char *name;
        int64_t jump;
        bool split;
    } cases[] = {{"2.5 s ahead", 2500, true}, {"1.5 s back", -1500, true}, {"1.9 s ahead", 1900, false}};
    for (const auto &c : cases) {
        fs::remove_all(host("/mnt/SD0/Drive"));
        fs::create_directories(host("/mnt/SD0/Drive"));
        run_normal(0, 120, nullptr, 45, c.jump);
        std::vector<std::string> files = list_folder("Drive");
        ASSERT_EQ(files.size(), c.split ? 2u : 1u) << c.name << log;
        if (c.split) {
            EXPECT_EQ(frames(files[0], 0), 45u) << c.name;
            // The unit at the jump is not written; the new file waits for frame 60.
            EXPECT_EQ(frames(files[1], 0), 60u) << c.name;
            EXPECT_NE(log.find("System time has been changed!"), std::string::npos) << c.name;
        }
    }
}

TEST_F(Writer, RearUnitsBeforeTheFrontAreDroppedAndShortFilesRemoved)
{
    ::testing::internal::CaptureStdout();
    avi1_open();
    for (int n = 0; n < 5; n++) {
        test_unit r = make_unit(1, 1000000 + n * 33, 1, 300, 0);
        EXPECT_EQ(avi1_write_frame(&r.fsh, r.bytes.data()), 0) << "rear before front";
    }
    feed(avi1_write_frame, 0, 10);
    avi1_close();
    log = ::testing::internal::GetCapturedStdout();
    // Ten frames are under one second: the file is removed at close.
    EXPECT_TRUE(list_folder("Drive").empty()) << log;
    EXPECT_NE(log.find("[FILE  Removed]"), std::string::npos) << log;
}

TEST_F(Writer, TimeLapseKeepsIFramesOnlyWithoutAudio)
{
    get_system_config()->timelapse_active = 1;
    run_normal(0, 2400);
    std::vector<std::string> files = list_folder("Drive");
    ASSERT_EQ(files.size(), 1u) << log;
    avi_context_t *avi = avi_open_file(files[0].c_str(), 0, 0);
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->video[0].frames, 80u);
    EXPECT_EQ(avi->video[1].frames, 80u);
    EXPECT_FALSE(avi->audio.declared);
    EXPECT_NEAR(avi_frame_rate(avi), 30.0, 0.001);
    for (uint32_t i = 0; i < avi->entries; i++)
        if (avi->index[i].tag[2] == 'd') {
            EXPECT_EQ(avi->index[i].flags, AVI_FLAG_KEY) << i;
        }
    avi_close_file(avi);
    EXPECT_EQ(avi_check_file(files[0].c_str(), stderr), 0);
}

TEST_F(Writer, EventClipEndsAfter35AndAHalfSeconds)
{
    ::testing::internal::CaptureStdout();
    avi1_event_open();
    feed(avi1_event_write_frame, 0, 1200);
    avi1_event_close();
    log = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> files = list_folder("Motion");
    ASSERT_EQ(files.size(), 1u) << log;
    EXPECT_EQ(files[0], "/mnt/SD0/Motion/20140313-121500_MOT_P2.avi") << "front and rear streams";
    EXPECT_NE(log.find("GPS Or TimeOver Create New File"), std::string::npos);
    // Written while the clip's front duration is at most 35.5 s: frame
    // 1065 lies at 35.5 s, so 1066 is the last one written.
    EXPECT_EQ(frames(files[0], 0), 1067u);
    avi_context_t *avi = avi_open_file(files[0].c_str(), 0, 0);
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->text.flag, 1);
    avi_close_file(avi);
    EXPECT_EQ(avi_check_file(files[0].c_str(), stderr), 0);
    drain(MSGQ_RECORD_MANAGER);
}

}  // namespace
