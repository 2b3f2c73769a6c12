// The disk manager on a simulated card: the region record, names and
// their clashes, finalising, the space policy, the read-only card and the
// start-up repair of interrupted recordings.
#include <unistd.h>

#include <cstring>

#include "disk/disk.manager.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record/tests/record_fixture.h"
#include "sim/card_device.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

namespace {

constexpr time_t T_2014_03_13_121500 = 1394712900;  // UTC

// Gives each test a fresh simulated card, a clock fixed at 12:15:00 UTC and one recorded camera,
// so that expected file names can be written out in full. Nothing is initialised yet: tests call
// init_output or the init functions themselves, after preparing files, mounts and card settings.
class Disk : public DeviceRoot {
protected:
    void SetUp() override
    {
        // The base comes first because the helpers below write through host().
        DeviceRoot::SetUp();
        sim_card_attach();
        setenv("TZ", "UTC", 1);
        // localtime_r need not read TZ again by itself, so tzset makes the change count. Without
        // it the names would follow the time zone of the build machine.
        tzset();
        set_clock(T_2014_03_13_121500);
        rear_camera(false);
        // This gives the digit 1 in the names; the rear camera's attribute above is a separate
        // input.
        MAX_CAMERA_CHANNEL = 1;
    }

    void TearDown() override
    {
        // The manager's state outlives a single test, so its lists are freed before the device
        // root goes.
        disk_manager_reset();
        DeviceRoot::TearDown();
    }

    void set_clock(time_t t)
    {
        struct timespec ts {
            t, 0
        };
        // A failed ASSERT ends this helper, not the test that called it.
        ASSERT_EQ(plat_set_wall_clock(&ts), 0);
    }

    void rear_camera(bool connected)
    {
        fs::path check = host("/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check");
        fs::create_directories(check.parent_path());
        write_bytes(check, {static_cast<uint8_t>(connected ? '1' : '0'), '\n'});
    }

    void card(const std::string &conf) { write_text("/sim/card.conf", conf); }

    // Builds files of many megabytes without writing their data, which keeps the space tests
    // quick. The content is zeros, so such a file is no valid AVI.
    void sized_file(const std::string &device_path, uintmax_t size)
    {
        fs::create_directories(host(device_path).parent_path());
        write_bytes(host(device_path), {});
        fs::resize_file(host(device_path), size);  // sparse: counts at its logical size
    }

    bool exists(const std::string &device_path) const { return fs::exists(host(device_path)); }

    // Runs the init and returns its log. GoogleTest allows one stdout capture at a time, so this
    // must not be called between another capture and its end.
    std::string init_output()
    {
        ::testing::internal::CaptureStdout();
        int ok = ks_disk_manage_init(DISK_ROOT, 1);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, 1) << out;
        return out;
    }
};

// The reserve is 104857600 bytes, and a tenth takes over where it is smaller. At 1048576001 bytes
// the tenth rounds down to exactly the reserve, so both rules agree; at 524288000 the tenth,
// 52428800, is used.
TEST(DiskLimit, ReserveAndSmallRegions)
{
    struct {
        const char *name;
        int64_t region;
        int64_t limit;
    } cases[] = {
        {"8 GiB", 8589934592, 8589934592 - 104857600},
        {"1 GiB + 1", 1048576001, 1048576001 - 104857600},
        {"below 1 GiB: a tenth", 524288000, 524288000 - 52428800},
        {"50 MiB", 52428800, 52428800 - 5242880},
        {"empty", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(disk_region_limit(c.region), c.limit) << c.name;
}

TEST_F(Disk, TemporaryNamesAndTheirFinalForm)
{
    init_output();
    // Throws away what the init sent, so that the checks below see the notices of this test alone.
    drain(MSGQ_UI);
    struct {
        const char *name;
        void (*make)(char *);
        const char *temporary;
        // Length of the folder part plus 8: "/mnt/SD0/Drive/" has 15 characters and gives 23,
        // "/mnt/SD0/Timelapse/" has 19 and gives 27.
        size_t dash_index;
        int kind;
        int32_t notice;
    } cases[] = {
        {"drive", disk_make_drv_filename, "/mnt/SD0/Drive/20140313_121500_DRV_D1.avi", 23, DISK_KIND_DRIVE,
         MSG_UI_REC_NOR},
        {"time-lapse", disk_make_lap_filename, "/mnt/SD0/Timelapse/20140313_121500_LAP_P1.avi", 27,
         DISK_KIND_TIMELAPSE, 0},
        {"event", disk_make_evt_filename, "/mnt/SD0/Event/20140313_121500_EVT_D1.avi", 23, DISK_KIND_EVENT,
         MSG_UI_REC_EVT},
        {"motion", disk_make_mot_filename, "/mnt/SD0/Motion/20140313_121500_MOT_P1.avi", 24, DISK_KIND_MOTION,
         MSG_UI_REC_MOT},
        {"manual", disk_make_cam_filename, "/mnt/SD0/Camcorder/20140313_121500_CAM_D1.avi", 27,
         DISK_KIND_CAMCORDER, MSG_UI_REC_EVT},
    };
    for (const auto &c : cases) {
        char name[DISK_PATH_MAX];
        // No file is created here, so 12:15:00 stays free and no row is pushed to a later second.
        c.make(name);
        EXPECT_STREQ(name, c.temporary) << c.name;
        char final_name[DISK_PATH_MAX];
        ASSERT_EQ(disk_final_name(name, final_name, sizeof final_name), 0) << c.name;
        std::string expected = c.temporary;
        expected[c.dash_index] = '-';
        EXPECT_EQ(std::string(final_name), expected) << c.name;
        // The name alone is no recording yet: the notice waits for the open file.
        EXPECT_TRUE(drain(MSGQ_UI).empty()) << c.name;
        disk_announce_file(c.kind);
        std::vector<int32_t> notices = drain(MSGQ_UI);
        // A notice of 0 stands for none, so the expected queue is then empty.
        EXPECT_EQ(notices, c.notice ? std::vector<int32_t>{c.notice} : std::vector<int32_t>{}) << c.name;
    }
    // The digit is the cameras the capture set-up records, not the rear
    // camera's attribute at the moment of naming.
    const struct {
        bool rear_connected;
        uint8_t cameras;
        const char *name;
    } digits[] = {
        {true, 1, "/mnt/SD0/Event/20140313_121500_EVT_D1.avi"},
        {false, 2, "/mnt/SD0/Event/20140313_121500_EVT_D2.avi"},
    };
    // In both rows the attribute and the recorded count disagree, so a digit taken from the wrong
    // source fails.
    for (const auto &d : digits) {
        rear_camera(d.rear_connected);
        MAX_CAMERA_CHANNEL = d.cameras;
        char name[DISK_PATH_MAX];
        disk_make_evt_filename(name);
        EXPECT_STREQ(name, d.name) << "rear connected " << d.rear_connected;
    }
}

// A clock stepped back or two clips in one second never reuse a name.
TEST_F(Disk, NameClashTakesTheNextFreeSecond)
{
    // The first second is taken by a finished name and the next by a temporary one, so the test
    // fails if make_name checks just one form. The 10-byte file shows that size does not matter
    // for a clash.
    init_output();
    sized_file("/mnt/SD0/Drive/20140313-121500_DRV_D1.avi", 200000);
    sized_file("/mnt/SD0/Drive/20140313_121501_DRV_D1.avi", 10);
    char name[DISK_PATH_MAX];
    disk_make_drv_filename(name);
    EXPECT_STREQ(name, "/mnt/SD0/Drive/20140313_121502_DRV_D1.avi");
    avi_context_t *avi = avi_create_file("/mnt/SD0/Drive/20140313_121501_DRV_D1.avi");
    EXPECT_EQ(avi, nullptr) << "an existing file is never opened for writing";
    // The size proves that the refused creation did not truncate the file either.
    EXPECT_EQ(fs::file_size(host("/mnt/SD0/Drive/20140313_121501_DRV_D1.avi")), 10u);
}

// The two event rows sit on either side of the minimum, 102400 and 102399 bytes. The small clip is
// removed and not listed but still sends its notice, while the time-lapse is listed and sends
// none.
TEST_F(Disk, FinalisingRemovesSmallFilesAndRenamesTheRest)
{
    init_output();
    drain(MSGQ_UI);
    struct {
        const char *name;
        void (*finish)(const char *);
        const char *temporary;
        uintmax_t size;
        bool kept;
        int kind;
        int32_t notice;
    } cases[] = {
        {"event", ks_file_created_event, "/mnt/SD0/Event/20140313_121500_EVT_D1.avi", 102400, true,
         DISK_KIND_EVENT, MSG_UI_REC_EVTEND},
        {"small event", ks_file_created_event, "/mnt/SD0/Event/20140313_121501_EVT_D1.avi", 102399, false,
         DISK_KIND_EVENT, MSG_UI_REC_EVTEND},
        {"motion", ks_file_created_motion, "/mnt/SD0/Motion/20140313_121500_MOT_P1.avi", 300000, true,
         DISK_KIND_MOTION, MSG_UI_REC_MOTEND},
        {"manual", ks_file_created_manual, "/mnt/SD0/Camcorder/20140313_121500_CAM_D2.avi", 300000, true,
         DISK_KIND_CAMCORDER, MSG_UI_REC_EVTEND},
        {"time-lapse", ks_file_created_timelapse, "/mnt/SD0/Timelapse/20140313_121500_LAP_P1.avi", 300000,
         true, DISK_KIND_TIMELAPSE, 0},
    };
    for (const auto &c : cases) {
        sized_file(c.temporary, c.size);
        // Taken before the call, since the event list already holds the first row's file when the
        // second row runs.
        size_t listed = disk_list_length(c.kind);
        ::testing::internal::CaptureStdout();
        c.finish(c.temporary);
        std::string out = ::testing::internal::GetCapturedStdout();
        char final_name[DISK_PATH_MAX];
        ASSERT_EQ(disk_final_name(c.temporary, final_name, sizeof final_name), 0);
        EXPECT_FALSE(exists(c.temporary)) << c.name;
        EXPECT_EQ(exists(final_name), c.kept) << c.name;
        EXPECT_EQ(disk_list_length(c.kind), listed + (c.kept ? 1 : 0)) << c.name;
        EXPECT_NE(out.find(c.kept ? "[FILE  CLOSE]" : "[FILE  Removed]"), std::string::npos) << c.name << out;
        EXPECT_EQ(drain(MSGQ_UI), c.notice ? std::vector<int32_t>{c.notice} : std::vector<int32_t>{})
            << c.name;
    }
}

// At 5000000 bytes the file is far above the minimum, so its removal can come just from the remove
// argument. Both names must be gone and the list empty, yet the GUI still gets its end notice.
TEST_F(Disk, DriveFileRemovalOnRequestStillNotifies)
{
    init_output();
    drain(MSGQ_UI);
    sized_file("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi", 5000000);
    ks_file_created_normal("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi", 1);
    EXPECT_FALSE(exists("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi"));
    EXPECT_FALSE(exists("/mnt/SD0/Drive/20140313-121500_DRV_D1.avi"));
    EXPECT_EQ(drain(MSGQ_UI), std::vector<int32_t>{MSG_UI_REC_NOREND});
    EXPECT_EQ(disk_list_length(DISK_KIND_DRIVE), 0u);
}

// A finished recording of the same name is never replaced: the closed
// file keeps its temporary name (repaired and renamed at the next start).
TEST_F(Disk, RenameNeverReplacesAFinishedRecording)
{
    init_output();
    drain(MSGQ_UI);
    // The different sizes tell the two files apart after the failed rename. Both exceed the
    // minimum, so finalise reaches the rename instead of deleting the closed one.
    sized_file("/mnt/SD0/Event/20140313-121500_EVT_D1.avi", 111111);
    sized_file("/mnt/SD0/Event/20140313_121500_EVT_D1.avi", 222222);
    ks_file_created_event("/mnt/SD0/Event/20140313_121500_EVT_D1.avi");
    EXPECT_EQ(fs::file_size(host("/mnt/SD0/Event/20140313-121500_EVT_D1.avi")), 111111u);
    EXPECT_EQ(fs::file_size(host("/mnt/SD0/Event/20140313_121500_EVT_D1.avi")), 222222u);
    EXPECT_TRUE(drain(MSGQ_UI).empty());
}

// Drive region of 400 clusters of 32 KiB (13 MiB, below the 100 MiB
// reserve): its limit is 90 percent, and it still rotates.
class DiskSpace : public Disk {
protected:
    void SetUp() override
    {
        Disk::SetUp();
        // Has to be in place before the init, which works out each region's limit from this
        // geometry.
        card("cluster_size 32768\nCFT 64\nNOR 400\nPRK 400\nLAP 400\nEVT 400\nKEP 400\nUSR 400\n");
    }

    // Builds a finished name, with the dash, so the file gets listed. The minute sets the age:
    // drive(0) is the oldest.
    std::string drive(int minute) const
    {
        char name[64];
        snprintf(name, sizeof name, "/mnt/SD0/Drive/20140313-12%02d00_DRV_D1.avi", minute);
        return name;
    }
};

// A start-up check goes on deleting until the region is below its limit, unlike the running check,
// which removes one file per call.
TEST_F(DiskSpace, StartUpDeletesTheOldestUntilBelowTheLimit)
{
    for (int m = 0; m < 6; m++)
        sized_file(drive(m), 3 * 1024 * 1024);                                 // 96 clusters each
    sized_file("/mnt/SD0/Drive/20140313_120600_DRV_D1.avi", 3 * 1024 * 1024);  // unfinished: never listed
    std::string out = init_output();
    disk_manager_t *dm = disk_manager_state();
    // 399 clusters are 13074432 bytes; less a tenth, 1307443, the limit is 11766989. Four files of
    // 3145728 bytes make 12582912 and are still too many, three make 9437184 and fit.
    EXPECT_EQ(dm->part[DISK_KIND_DRIVE].limit, 399LL * 32768 - 399LL * 32768 / 10);
    // 7 x 96 clusters; below the limit (about 11.2 MiB) with three files left.
    EXPECT_FALSE(exists(drive(0)));
    EXPECT_FALSE(exists(drive(1)));
    EXPECT_FALSE(exists(drive(2)));
    EXPECT_FALSE(exists(drive(3)));
    EXPECT_TRUE(exists(drive(4)));
    EXPECT_TRUE(exists(drive(5)));
    // The unfinished file counts as used space but is not in the list, so it survives and one more
    // finished file has to go in its place.
    EXPECT_TRUE(exists("/mnt/SD0/Drive/20140313_120600_DRV_D1.avi"));
    EXPECT_LE(dm->part[DISK_KIND_DRIVE].used, dm->part[DISK_KIND_DRIVE].limit);
    EXPECT_NE(out.find("[PARTS_NOR] start:       66 end:      465 length:      399"), std::string::npos)
        << out;
}

TEST_F(DiskSpace, RunningSystemDeletesOneFilePerCycle)
{
    for (int m = 0; m < 3; m++)
        sized_file(drive(m), 3 * 1024 * 1024);
    // Three files are below the limit, so the start-up check deletes none and the next assertion
    // finds all three listed.
    init_output();
    ASSERT_EQ(disk_list_length(DISK_KIND_DRIVE), 3u);
    for (int m = 3; m < 6; m++) {
        sized_file(drive(m), 3 * 1024 * 1024);
        // The init has already read the folder, so later files are appended by hand, as finalise
        // would do.
        disk_list_append(DISK_KIND_DRIVE, drive(m).c_str(), 3 * 1024 * 1024);
    }
    struct {
        const char *name;
        int deleted;
        int oldest_left;
    } steps[] = {
        {"first cycle", 1, 1}, {"second cycle", 1, 2}, {"third cycle", 1, 3}, {"below the limit", 0, 3}};
    for (const auto &s : steps) {
        ::testing::internal::CaptureStdout();
        int deleted = disk_check_space(0);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(deleted, s.deleted) << s.name;
        // The file just before the oldest one left is the last that was deleted; checking both
        // sides shows that the order is by age.
        EXPECT_FALSE(exists(drive(s.oldest_left - 1))) << s.name;
        EXPECT_TRUE(exists(drive(s.oldest_left))) << s.name;
    }
}

TEST_F(DiskSpace, ReadOnlyCardAndUnknownVolumeDeleteNothing)
{
    // Six files are 18 MiB in a region of about 13, so a working policy would delete some. That
    // none goes must come from the case itself.
    for (int m = 0; m < 6; m++)
        sized_file(drive(m), 3 * 1024 * 1024);
    struct {
        const char *name;
        const char *mounts;
        const char *knob;
        const char *line;
    } cases[] = {
        {"read-only", "/dev/mmcblk0p1 /mnt/SD0 vfat ro,relatime 0 0\n", "", nullptr},
        {"volume does not open", "", "fail_open 1\n", "ZEFS DISK OPEN ERROR"},
        {"geometry request fails", "", "fail_query 1\n", "ZEFS DISK OPEN ERROR"},
    };
    for (const auto &c : cases) {
        write_text("/proc/mounts", c.mounts);
        // Replaces the settings of the fixture; the knob makes the simulated card refuse the open
        // or the geometry request.
        card(std::string("cluster_size 32768\nNOR 400\n") + c.knob);
        // init_output also expects the result 1, so a volume that cannot be opened or queried does
        // not fail the init.
        std::string out = init_output();
        for (int m = 0; m < 6; m++)
            EXPECT_TRUE(exists(drive(m))) << c.name << " " << m;
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << c.name << out;
        }
    }
}

// The option must be exactly "ro", at either end of the list: errors=remount-ro does not count.
// The mount point must match in full as well, so /mnt/SD01 says nothing about /mnt/SD0.
TEST_F(Disk, ReadOnlyFromTheMountOptions)
{
    struct {
        const char *name;
        const char *mounts;
        int readonly;
    } cases[] = {
        {"ro", "rootfs / rootfs rw 0 0\n/dev/mmcblk0p1 /mnt/SD0 vfat ro,relatime 0 0\n", 1},
        {"rw with remount-ro on errors", "/dev/mmcblk0p1 /mnt/SD0 vfat rw,errors=remount-ro 0 0\n", 0},
        {"another mount point", "/dev/sda1 /mnt/SD01 vfat ro 0 0\n", 0},
        {"ro last", "/dev/mmcblk0 /mnt/SD0 vfat relatime,ro 0 0\n", 1},
        {"garbled", "/mnt/SD0\n", 0},
    };
    for (const auto &c : cases) {
        write_text("/proc/mounts", c.mounts);
        EXPECT_EQ(disk_is_readonly(), c.readonly) << c.name;
    }
    fs::remove(host("/proc/mounts"));
    // Without the mounts file the card is taken as writable.
    EXPECT_EQ(disk_is_readonly(), 0) << "no mounts file";
}

TEST_F(Disk, BlockDeviceFromPartitions)
{
    struct {
        const char *name;
        const char *partitions;
        const char *device;
    } cases[] = {
        {"one", "major minor  #blocks  name\n\n 179 0 7761920 mmcblk0\n 31 0 1024 mtdblock0\n", "mmcblk0"},
        {"two: the longer", " 179 0 7761920 mmcblk0\n 179 1 7757824 mmcblk0p1\n", "mmcblk0p1"},
        {"none", " 31 0 1024 mtdblock0\n", "/dev/mmcblk"},
        {"three: unchanged", " 179 0 1 mmcblk0\n 179 1 1 mmcblk0p1\n 179 2 1 mmcblk0p2\n", "unchanged"},
    };
    for (const auto &c : cases) {
        write_text("/proc/partitions", c.partitions);
        // The preset text shows whether the call wrote to the buffer. With three matching names it
        // does not, although it returns 0.
        char device[256] = "unchanged";
        EXPECT_EQ(disk_find_mmcblk_device(device, sizeof device), 0) << c.name;
        EXPECT_STREQ(device, c.device) << c.name;
    }
    // A missing file makes the open fail with errno 2, ENOENT, and the log must show that number
    // along with the path.
    fs::remove(host("/proc/partitions"));
    char device[256] = "";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(disk_find_mmcblk_device(device, sizeof device), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fopen() ERROR NO = 2("), std::string::npos) << out;
    EXPECT_NE(out.find("/proc/partitions"), std::string::npos) << out;
}

TEST_F(Disk, MemoryRatioPresetsAreStoredAndSaved)
{
    // No init runs in this test, so the folder for the saved settings is made here.
    fs::create_directories(host("/mnt/SD0/Configs"));
    struct {
        int preset;
        int32_t ratios[5];
    } cases[] = {{0, {57, 28, 10, 1, 4}}, {1, {28, 57, 10, 1, 4}}, {2, {75, 10, 10, 1, 4}},
                 {3, {38, 10, 47, 1, 4}}, {4, {38, 10, 47, 1, 4}}, {-1, {38, 10, 47, 1, 4}}};
    for (const auto &c : cases) {
        // Removed before each preset, so the file found afterwards was saved by this call.
        fs::remove(host("/mnt/SD0/Configs/config.dat"));
        disk_set_memory_ratio(c.preset);
        const sys_config_t *config = get_system_config();
        int32_t got[5] = {config->inf_ratio, config->second_ratio, config->evt_ratio, config->jpg_ratio,
                          config->free_ratio};
        EXPECT_EQ(0, memcmp(got, c.ratios, sizeof got)) << "preset " << c.preset;
        EXPECT_TRUE(exists("/mnt/SD0/Configs/config.dat")) << "saved also for preset " << c.preset;
    }
}

// The thread serves its queue and ends on MSG_DISK_MAN_CLOSE; a close the
// run before left in the queue does not end a fresh start's thread.
TEST_F(Disk, ThreadEndsOnClose)
{
    // Sent before the start, as a leftover. Were it obeyed, the thread would end before logging
    // the card message sent below.
    send_disk_man_close();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(init_disk_manager(), 1);
    msgq_send_value(MSGQ_DISK_MANAGER, MSG_SDCARD_INSERT, 0, 0);
    send_disk_man_close();
    // Returns once the thread has ended, so the captured log is complete; a thread that missed its
    // close would hang the test here.
    pthread_join(disk_manager_state()->thread, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(">>MSG_SDCARD_INSERT"), std::string::npos) << out;
    EXPECT_NE(out.find(">>MSG_DISK_MAN_CLOSE"), std::string::npos) << out;
}

// The orderly close returns once the thread has taken its close: nothing
// is left in the queue for a recorder started next.
TEST_F(Disk, OrderlyCloseIsTakenBeforeItReturns)
{
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(init_disk_manager(), 1);
    // The result 1 means the thread ended within five seconds; 0 would be the time-out.
    EXPECT_EQ(disk_manager_close(5000), 1);
    msgq_msg_t left{};
    const bool close_left = msgq_recv(&left, MSGQ_DISK_MANAGER, 1) > 0;
    pthread_join(disk_manager_state()->thread, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(close_left) << "record " << left.id << " left for the disk manager";
    EXPECT_NE(out.find(">>MSG_DISK_MAN_CLOSE"), std::string::npos) << out;
    // Repeats the close without a running thread: it must succeed at once and, as the next check
    // shows, put nothing in the queue.
    EXPECT_EQ(disk_manager_close(5000), 1) << "no thread: nothing to wait for";
    EXPECT_FALSE(msgq_recv(&left, MSGQ_DISK_MANAGER, 1) > 0) << "no close sent without a thread";
}

TEST_F(Disk, ReleaseClosesTheVolume)
{
    init_output();
    ASSERT_GE(disk_manager_state()->volume_fd, 0);
    disk_release_volume();
    EXPECT_EQ(disk_manager_state()->volume_fd, -1);
    // A second release has to cope with the descriptor already being -1.
    disk_release_volume();
}

// An AVI of about 300 KiB, as a writer leaves it when power is lost.
std::vector<uint8_t> cut_recording(const fs::path &scratch)
{
    // The file is written under its device path and read back through scratch, so the caller must
    // pass the host path of this same file.
    avi_context_t *avi = avi_create_file("/mnt/SD0/scratch.avi");
    EXPECT_NE(avi, nullptr);
    if (!avi)
        return {};
    avi_set_video0(avi, 1280, 720, 30.0, "H264");
    avi_set_audio(avi, 1, 22050, 16, 1);
    avi_set_text(avi, 0);
    // 75 frames of about 4 KiB make the 300 KiB. Frames 0, 30 and 60 are each followed by a header
    // update.
    for (int n = 0; n < 75; n++) {
        test_unit u = make_unit(0, 5000 + n * 33, n % 30 == 0, 4001, 0);
        avi_write_video0(avi, u.video(), u.fsh.vl, n % 30 == 0);
        avi_write_text0(avi, u.bytes.data(), FSH_SIZE);
        if (n % 30 == 0)
            avi_update_header(avi);
    }
    EXPECT_EQ(avi_close_file(avi), 0);
    std::vector<uint8_t> bytes = read_bytes(scratch);
    fs::remove(scratch);
    // Cut in the middle of the index.
    if (bytes.size() > 100)
        bytes.erase(bytes.end() - 100, bytes.end());
    return bytes;
}

TEST_F(Disk, StartUpRepairOfInterruptedRecordings)
{
    // The init comes first for the recording folders, which this test writes into without creating
    // them. The reset then drops the lists, as the repair works on the folders alone.
    ks_disk_manage_init(DISK_ROOT, 1);
    disk_manager_reset();
    std::vector<uint8_t> cut = cut_recording(host("/mnt/SD0/scratch.avi"));
    ASSERT_GT(cut.size(), 300000u);
    // The size that the repair cuts the file to before it adds a new index.
    const uint64_t aligned = cut.size() - cut.size() % 65536;
    write_bytes(host("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi"), cut);
    // An event recording in Keep: that folder has no tag of its own and must accept those of the
    // other kinds.
    write_bytes(host("/mnt/SD0/Keep/20140313_121600_EVT_D1.avi"), cut);
    sized_file("/mnt/SD0/Event/20140313_121500_EVT_D1.avi", 5000);  // too small
    // Large enough to escape the small-file removal, so the signature decides. 200000 is no
    // multiple of 65536, so a cut made before that test would show in the comparison below.
    std::vector<uint8_t> text(200000, 'x');
    write_bytes(host("/mnt/SD0/Drive/20140313_121700_DRV_D1.avi"), text);  // not an AVI
    write_bytes(host("/mnt/SD0/Drive/abcdefgh_notes.avi"), text);          // not a recording's name
    write_bytes(host("/mnt/SD0/Drive/20140313-121800_DRV_D1.avi"), cut);   // finished: untouched

    ::testing::internal::CaptureStdout();
    int readonly = 0;
    for (int kind : {DISK_RECOVER_DRIVE, DISK_RECOVER_MOTION, DISK_RECOVER_TIMELAPSE, DISK_RECOVER_EVENT,
                     DISK_RECOVER_CAMCORDER, DISK_RECOVER_KEEP})
        readonly |= disk_recover_folder(DISK_ROOT, kind);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(readonly, 0);

    for (const char *repaired :
         {"/mnt/SD0/Drive/20140313-121500_DRV_D1.avi", "/mnt/SD0/Keep/20140313-121600_EVT_D1.avi"}) {
        ASSERT_TRUE(exists(repaired)) << repaired << out;
        EXPECT_EQ(avi_check_file(repaired, stderr), 0) << repaired;
        // A new index may be added after the cut: 8 bytes of chunk header and 16 per entry. 75
        // video and 75 text chunks need at most 150 entries, within the 160 allowed.
        EXPECT_LE(fs::file_size(host(repaired)), aligned + 8 + 16 * 160) << repaired;
        avi_context_t *avi = avi_open_file(repaired, 0, 0);
        ASSERT_NE(avi, nullptr);
        // Fewer than the 75 frames written, since the cut to 64 KiB also drops whole frames at the
        // end.
        EXPECT_GT(avi_video_frames(avi), 60u);
        avi_close_file(avi);
    }
    EXPECT_FALSE(exists("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi"));
    EXPECT_FALSE(exists("/mnt/SD0/Event/20140313_121500_EVT_D1.avi"));
    // These three files must be unchanged byte for byte: one is no AVI, one has a foreign name and
    // one is already finished.
    EXPECT_EQ(read_bytes(host("/mnt/SD0/Drive/20140313_121700_DRV_D1.avi")), text);
    EXPECT_EQ(read_bytes(host("/mnt/SD0/Drive/abcdefgh_notes.avi")), text);
    EXPECT_EQ(read_bytes(host("/mnt/SD0/Drive/20140313-121800_DRV_D1.avi")), cut);
    EXPECT_NE(out.find("Recovery OK : /mnt/SD0/Drive/20140313-121500_DRV_D1.avi"), std::string::npos) << out;
}

// A recording cut off with its data reaching exactly a 64 KiB boundary and
// no room after it: on a full card its index cannot be written, so it
// keeps its temporary name; once the card takes writes it is finished.
TEST_F(Disk, RecoveryRenamesOnlyWhenTheIndexWasWritten)
{
    const char *path = "/mnt/SD0/Drive/20140313_121500_DRV_D1.avi";
    fs::create_directories(host("/mnt/SD0/Drive"));
    avi_context_t *avi = avi_create_file(path);
    ASSERT_NE(avi, nullptr);
    avi_set_video0(avi, 1280, 720, 30.0, "H264");
    // No audio is set up, which keeps the sizes below exact.
    avi_set_text(avi, 0);
    // 128 frames of 8 + 920 bytes with their 8 + 72 byte FSHs end at 2 x 65536.
    for (int n = 0; n < 128; n++) {
        // Each frame takes 928 + 80 = 1008 bytes, so 128 take 129024; the remaining 2048 of 131072
        // lie outside the frames.
        test_unit u = make_unit(0, 100000 + n * 33, n % 30 == 0, 920, 0);
        ASSERT_EQ(avi_write_video0(avi, u.video(), 920, n % 30 == 0), 0);
        ASSERT_EQ(avi_write_text0(avi, u.bytes.data(), FSH_SIZE), 0);
    }
    ASSERT_EQ(avi_update_header(avi), 0);
    // Frees the context instead of closing it, so no index is written and the file looks as it
    // does after a power loss.
    avi_free_context(avi);
    // Guards the premise: at an exact multiple the repair cuts nothing off, so the index has no
    // freed room to go into.
    ASSERT_EQ(fs::file_size(host(path)), 2u * 65536);

    card("full 1\n");
    ::testing::internal::CaptureStdout();
    disk_recover_folder(DISK_ROOT, DISK_RECOVER_DRIVE);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Recovery OK"), std::string::npos) << out;
    EXPECT_NE(out.find("AVI RECIVERY FAIL"), std::string::npos) << out;
    EXPECT_TRUE(exists(path)) << "left for the next start";

    card("");
    ::testing::internal::CaptureStdout();
    // The same file is repaired on the second run, which shows that the failed attempt did not
    // spoil it.
    disk_recover_folder(DISK_ROOT, DISK_RECOVER_DRIVE);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Recovery OK : /mnt/SD0/Drive/20140313-121500_DRV_D1.avi"), std::string::npos) << out;
    EXPECT_EQ(avi_check_file("/mnt/SD0/Drive/20140313-121500_DRV_D1.avi", stderr), 0);
}

TEST_F(Disk, ReadOnlyCardIsNotRepaired)
{
    ks_disk_manage_init(DISK_ROOT, 1);
    disk_manager_reset();
    std::vector<uint8_t> cut = cut_recording(host("/mnt/SD0/scratch.avi"));
    write_bytes(host("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi"), cut);
    // Written after the init and the recording, so the card turns read-only just for the repair.
    write_text("/proc/mounts", "/dev/mmcblk0p1 /mnt/SD0 vfat ro 0 0\n");
    EXPECT_EQ(disk_recover_folder(DISK_ROOT, DISK_RECOVER_DRIVE), 1);
    // Comparing the bytes shows that the file was neither renamed nor cut to 64 KiB.
    EXPECT_EQ(read_bytes(host("/mnt/SD0/Drive/20140313_121500_DRV_D1.avi")), cut);
}

}  // namespace
