// The simulated card as a medium: the kinds of card in the slot, mount and
// umount against the root's mount table, taking the card out and back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "proto/card_boot_sector.h"
#include "sim/card_device.h"
#include "sim/card_media.h"

namespace {

// Drives the simulated card slot through its control functions and its mount and umount commands,
// then compares three views of the result: the bytes of the device file, the text of the mount
// table and what sim_card_mounted() says. All of them live under a temporary root named by
// SIM_ROOT, which SetUp fills with the folders and a first mount table before a card goes in. Each
// test picks a kind of card first, since the root starts with none.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CardMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sim-card-media-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Parents come before children, because mkdir makes one level at a time.
        for (const char *folder : {"/sim", "/dev", "/proc", "/mnt", "/mnt/SD0"})
            ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0);
        // An entry that is not the card's, so a test can tell whether a rewrite of the table keeps
        // the others.
        std::ofstream(root + "/proc/mounts") << "rootfs / rootfs rw 0 0\n";
        setenv("SIM_ROOT", root.c_str(), 1);
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0); }
    // The commands return a status in the form system() gives, with the exit code in the higher
    // byte: 256 becomes 1 here. Any first word but "mount" goes to umount.
    int run(const std::vector<std::string> &words)
    {
        int status = words[0] == "mount" ? sim_card_mount_command(words) : sim_card_umount_command(words);
        return WEXITSTATUS(status);
    }
    std::string mounts() { return read_file(root + "/proc/mounts"); }

    std::string root;
};

TEST_F(CardMedia, KindsOfCardInTheSlot)
{
    const struct {
        sim_card_kind kind;
        const char *label;  // null: no device
        bool mounted;
    } cases[] = {
        {sim_card_kind::fat32, "MAVOZEFS", true},
        {sim_card_kind::foreign, "FAT32   ", true},
        {sim_card_kind::blank, "", false},
        {sim_card_kind::missing, nullptr, false},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(sim_card_set_kind(c.kind), 0);
        std::string image = read_file(root + "/dev/mmcblk0p1");
        // The null test has to come before *c.label. A device file that does not exist reads as an
        // empty string, the same as an empty one.
        if (!c.label) {
            EXPECT_TRUE(image.empty());
        } else if (*c.label) {
            // A FAT32 boot sector holds its file system type in the eight bytes from 82, padded
            // with spaces, hence the three after "FAT32".
            EXPECT_EQ(image.substr(82, 8), c.label);
        } else {
            EXPECT_EQ(image, std::string(1024, '\0'));
        }
        EXPECT_EQ(sim_card_mounted(), c.mounted) << (c.label ? c.label : "missing");
        // rfind from position 0 can match only at the start, so this is a prefix test: the first
        // entry stays first and unchanged.
        EXPECT_EQ(mounts().rfind("rootfs / rootfs rw 0 0\n", 0), 0u) << "other mounts stay";
    }
}

TEST_F(CardMedia, MountAndUmountActOnTheMountTable)
{
    ASSERT_EQ(sim_card_set_kind(sim_card_kind::fat32), 0);
    // Each step starts from the mount state the last one left. The wrong device and the wrong
    // folder are tried while the card is unmounted, so "already mounted" cannot be the reason for
    // their refusal.
    const struct {
        std::vector<std::string> words;
        int status;
        bool mountedAfter;
    } steps[] = {
        {{"mount", "/dev/mmcblk0p1", "/mnt/SD0"}, 1, true},  // already mounted
        {{"umount", "/mnt/SD0"}, 0, false},
        {{"umount", "/mnt/SD0"}, 1, false},  // not mounted
        {{"mount", "/dev/sda1", "/mnt/SD0"}, 1, false},
        {{"mount", "/dev/mmcblk0p1", "/mnt/other"}, 1, false},
        {{"mount", "-t", "vfat", "/dev/mmcblk0p1", "/mnt/SD0"}, 0, true},
        {{"umount", "-f", "/mnt/SD0"}, 1, true},
        {{"umount", "-l", "/mnt/SD0"}, 0, false},
    };
    for (const auto &s : steps) {
        std::string line;
        for (const std::string &w : s.words)
            line += w + " ";
        EXPECT_EQ(run(s.words), s.status) << line;
        EXPECT_EQ(sim_card_mounted(), s.mountedAfter) << line;
    }
    ASSERT_EQ(sim_card_set_kind(sim_card_kind::blank), 0);
    EXPECT_EQ(run({"mount", "/dev/mmcblk0p1", "/mnt/SD0"}), 1) << "zeros do not mount";
}

TEST_F(CardMedia, BusyCardUnmountsOnlyLazily)
{
    ASSERT_EQ(sim_card_set_kind(sim_card_kind::fat32), 0);
    // With this set a plain umount fails and leaves the mount in place, while -l still detaches
    // it.
    ASSERT_EQ(sim_card_set_setting("umount_busy", 1), 0);
    EXPECT_EQ(run({"umount", "/mnt/SD0"}), 1);
    EXPECT_TRUE(sim_card_mounted());
    EXPECT_EQ(run({"umount", "-l", "/mnt/SD0"}), 0);
    EXPECT_FALSE(sim_card_mounted());
}

TEST_F(CardMedia, RemovedCardComesBackAsItWas)
{
    // The foreign card has another label than the fat32 one, so putting in a fat32 card instead
    // would fail the image comparison below.
    ASSERT_EQ(sim_card_set_kind(sim_card_kind::foreign), 0);
    std::string image = read_file(root + "/dev/mmcblk0p1");
    ASSERT_EQ(sim_card_remove(), 0);
    EXPECT_FALSE(sim_card_mounted());
    EXPECT_NE(access((root + "/dev/mmcblk0p1").c_str(), F_OK), 0);
    EXPECT_NE(sim_card_remove(), 0) << "no card to take out";
    ASSERT_EQ(sim_card_insert(), 0);
    EXPECT_TRUE(sim_card_mounted());
    EXPECT_EQ(read_file(root + "/dev/mmcblk0p1"), image);
    EXPECT_NE(sim_card_insert(), 0) << "the slot holds it already";
}

}  // namespace
