// The shared helpers: strings, names, the voltage rows, shared memory,
// mounts and sysfs in a device root.
#include <sys/shm.h>

#include <cstring>

#include "gui_test_support.h"
#include "sysio/tools.h"
#include "system/services/shared_segments.h"

namespace {

TEST(SplitString, RunsBetweenDelimitersOnly)
{
    struct Case {
        const char *name, *text, *delimiters;
        std::list<std::string> expected;
    } cases[] = {
        {"commas around and between", ",a,,b,", ",", {"a", "b"}},
        {"no delimiter", "abc", ",", {"abc"}},
        {"only delimiters", ",,,", ",", {}},
        {"empty", "", ",", {}},
        {"several delimiters", "a b\tc", " \t", {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        // The list starts with an entry to show that split_string appends and does not clear what
        // the caller already holds.
        std::list<std::string> out{"kept"};
        split_string(c.text, out, c.delimiters);
        std::list<std::string> expected = c.expected;
        expected.push_front("kept");
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(CompareFileName, ComparesNamesNotFolders)
{
    // By full path this would be false, since /Z sorts after /A. Only the part behind the last
    // slash counts.
    EXPECT_TRUE(compare_file_name("/mnt/SD0/Z/2017_01_01.avi", "/mnt/SD0/A/2017_01_02.avi"));
    EXPECT_FALSE(compare_file_name("/A/2017_01_02.avi", "/Z/2017_01_01.avi"));
    EXPECT_FALSE(compare_file_name("/A/same.avi", "/B/same.avi"));
    EXPECT_TRUE(compare_file_name("a", "b"));
    // Over the length of the first name only: a name and its longer
    // continuation are in neither order.
    EXPECT_FALSE(compare_file_name("/A/2017_01", "/B/2017_01_02.avi"));
    EXPECT_FALSE(compare_file_name("/A/2017_01_02.avi", "/B/2017_01"));
    // Here the short name differs within its own length, 2017_01 against 2017_02, so it does have
    // an order.
    EXPECT_TRUE(compare_file_name("/A/2017_01", "/B/2017_02_02.avi"));
    EXPECT_TRUE(compare_file_name("/nested/dir/2017_01_01.avi", "2017_01_02.avi"));
    EXPECT_FALSE(compare_file_name("2017_01_02.avi", "/nested/dir/2017_01_01.avi"));
}

TEST(VoltTable, RowsAndThresholds)
{
    // The value is 10.1 plus 0.1 per row: row 19 gives 12.0 and row 199 gives 30.0. Row 200 stays
    // at 30.0. Steps of 0.1 are not exact in binary, hence the tolerance.
    EXPECT_NEAR(get_volt_value(0), 10.1, 1e-9);
    EXPECT_NEAR(get_volt_value(19), 12.0, 1e-9);
    EXPECT_NEAR(get_volt_value(20), 12.1, 1e-9);
    EXPECT_NEAR(get_volt_value(199), 30.0, 1e-9);
    EXPECT_NEAR(get_volt_value(200), 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(get_volt_threshold(0), 10.48);
    EXPECT_DOUBLE_EQ(get_volt_threshold(20), 12.65);
    EXPECT_DOUBLE_EQ(get_volt_threshold(109), 22.03);
    EXPECT_DOUBLE_EQ(get_volt_threshold(196), 31.03);
    // Rows outside the table are clamped: -1 reads the first row, and 500 reads the same value as
    // 200.
    EXPECT_DOUBLE_EQ(get_volt_threshold(200), 31.10);
    EXPECT_DOUBLE_EQ(get_volt_threshold(500), 31.10);
    EXPECT_DOUBLE_EQ(get_volt_threshold(-1), 10.48);
    // Thresholds must not fall from one row to the next, or a search through the table by voltage
    // would have no clear answer.
    for (int row = 1; row < VOLT_TABLE_ROWS; row++)
        EXPECT_GE(get_volt_threshold(row), get_volt_threshold(row - 1)) << "row " << row;
}

// Shared memory segments outlive the process that made them. This fixture removes both by key
// after a test, so the next one does not find old segments.
class ToolsRoot : public guitest::DeviceRoot {
protected:
    void remove_segment(int key)
    {
        // Size 0 without a create flag only looks the key up, so a segment that was not made is
        // not created here.
        int id = plat_shmget(key, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    void TearDown() override
    {
        remove_segment(OSD_SHM_KEY);
        remove_segment(LANE_SHM_KEY);
        DeviceRoot::TearDown();
    }
};

TEST_F(ToolsRoot, SegmentsAreCreatedAtTheirSizeAndClearedWhenTheyExist)
{
    struct Case {
        const char *name;
        void *(*create)();
        int key;
        size_t size;
    } cases[] = {
        {"overlay", create_osd_shm, OSD_SHM_KEY, OSD_SHM_SIZE},
        {"lane", create_lane_shm, LANE_SHM_KEY, LANE_INFO_SIZE},
    };
    for (const Case &c : cases) {
        auto *area = static_cast<uint8_t *>(c.create());
        ASSERT_NE(area, nullptr) << c.name;
        // The segment is looked up again by its key, so size and mode come from the system and not
        // from the returned pointer.
        int id = plat_shmget(c.key, 0, 0);
        ASSERT_GE(id, 0) << c.name;
        struct shmid_ds info {};
        ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
        EXPECT_EQ(info.shm_segsz, c.size) << c.name;
        // The mode is open to other users' processes as well. The umask does not narrow it, unlike
        // with files.
        EXPECT_EQ(info.shm_perm.mode & 0777, 0666u) << c.name;
        // The area is filled with a non-zero pattern before the second create call. The zeros are
        // then read through the first mapping, which proves that the same segment was cleared and
        // not replaced.
        memset(area, 0x77, c.size);
        auto *again = static_cast<uint8_t *>(c.create());
        ASSERT_NE(again, nullptr) << c.name;
        for (size_t i = 0; i < c.size; i++)
            ASSERT_EQ(area[i], 0) << c.name << " byte " << i;
        // Both create calls attached the segment, so both mappings are detached.
        shmdt(area);
        shmdt(again);
    }
    EXPECT_NE(osd_shm(), nullptr);
    EXPECT_NE(lane_shm(), nullptr);
}

TEST_F(ToolsRoot, MountChecksReadTheBoardsMountTable)
{
    guitest::write_host_file(path("/proc/mounts"),
                             "rootfs / rootfs rw 0 0\n"
                             "/dev/mmcblk0p1 /mnt/SD0 vfat rw,relatime,fmask=0022 0 0\n");
    char device[64];
    ASSERT_TRUE(get_sd_device(device, sizeof device));
    EXPECT_STREQ(device, "/dev/mmcblk0p1");
    EXPECT_TRUE(is_sd_mounted());
    // The card is already mounted, which counts as success.
    EXPECT_TRUE(mount_sd());
    guitest::Capture out(STDOUT_FILENO);
    EXPECT_FALSE(mmc_mounted_and_check_readonly());
    EXPECT_EQ(out.text(), "[RW] mnt_opts: rw,relatime,fmask=0022\n");

    guitest::write_host_file(path("/proc/mounts"), "/dev/mmcblk0 /mnt/SD0 vfat ro,errors=remount-ro 0 0\n");
    guitest::Capture readOnly(STDOUT_FILENO);
    EXPECT_TRUE(mmc_mounted_and_check_readonly());
    EXPECT_EQ(readOnly.text(), "[RO] mnt_opts: ro,errors=remount-ro\n");

    // The mount point must match as a whole: /mnt/SD01 begins with /mnt/SD0 but is a different
    // folder.
    guitest::write_host_file(path("/proc/mounts"), "/dev/sda1 /mnt/SD01 vfat ro 0 0\n");
    EXPECT_FALSE(is_sd_mounted());
    EXPECT_FALSE(mount_sd()) << "no card device in the root";
}

TEST_F(ToolsRoot, SysfsReadsAreBoundedAndTerminated)
{
    ASSERT_EQ(mkdir(path("/sys").c_str(), 0755), 0);
    guitest::write_host_file(path("/sys/acc"), "1\nmore text");
    char buffer[4];
    EXPECT_EQ(read_sysfs("/sys/acc", buffer, sizeof buffer), 0);
    // A buffer of 4 takes three bytes and the terminator. The line break is kept, and reading does
    // not stop at it.
    EXPECT_STREQ(buffer, "1\nm");
    guitest::Capture out(STDOUT_FILENO);
    EXPECT_EQ(read_sysfs("/sys/missing", buffer, sizeof buffer), -1);
    EXPECT_NE(out.text().find("Error opening /sys/missing"), std::string::npos);
}

TEST_F(ToolsRoot, MemoryFigures)
{
    int rss = 0, size = 0;
    EXPECT_TRUE(read_mem_status(&rss, &size));
    EXPECT_GT(rss, 0);
    EXPECT_GE(size, rss);
    // A missing file gives 1, not 0 or a negative error value.
    EXPECT_EQ(get_mem_total(), 1) << "no meminfo in the root";
    // MemTotal stands on the second line behind extra blanks, so the figure has to be found by its
    // label and not by its position.
    guitest::write_host_file(path("/proc/meminfo"), "MemFree: 10 kB\nMemTotal:  262144 kB\n");
    EXPECT_EQ(get_mem_total(), 262144);
    EXPECT_TRUE(is_process_alive(getpid()));
}

}  // namespace
