// The card's start-up analysis on boot-sector variants, the clean-up of a
// card Windows has only indexed, the formatter's command line and the
// card driver's keep-region request.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device_one/card_volume.h"
#include "device_one/format_command.h"
#include "gui_test_support.h"
#include "proto/card_boot_sector.h"
#include "proto/wire.h"

namespace {

using guitest::write_host_file;

// The defaults describe a card the analysis accepts: 512 × 128 gives 64 KiB clusters, and 15515648
// − 32 − 2 × 947 leaves 15513722 data sectors, or 121200 whole clusters. A test case changes just
// the fields it is about, so a different default here shifts the meaning of every case built on
// it.
struct Geometry {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 128;
    uint16_t reserved = 32;
    uint8_t fats = 2;
    uint16_t rootEntries = 0;
    uint16_t total16 = 0;
    uint32_t total32 = 15515648;
    uint32_t fatSectors = 947;
    const char *label = "MAVOZEFS";
    // When false, the info sector stays all zeros, which stands for a card that something other
    // than the formatter has written to.
    bool infoWords = true;
};

// Boot sector, then the info sector at sector 1.
std::string card_image(const Geometry &g)
{
    // The buffer has room for two sectors of the largest size used, 4096 bytes, and is cut to two
    // sectors of the chosen size at the end. A larger bytesPerSector would need a larger buffer.
    std::vector<uint8_t> image(2 * 4096, 0);
    card_boot_sector_t s{};
    s.bytes_per_sector = g.bytesPerSector;
    s.sectors_per_cluster = g.sectorsPerCluster;
    s.reserved_sectors = g.reserved;
    s.fat_count = g.fats;
    s.root_entries = g.rootEntries;
    s.total_sectors_16 = g.total16;
    s.total_sectors_32 = g.total32;
    s.sectors_per_fat_32 = g.fatSectors;
    s.info_sector = 1;
    // memcpy does not stop at a terminator, so a label must supply at least CARD_TYPE_LABEL_LENGTH
    // characters; that is why "FAT32   " is padded with blanks.
    memcpy(s.type_label, g.label, CARD_TYPE_LABEL_LENGTH);
    card_boot_encode(&s, image.data());
    if (g.infoWords)
        card_info_encode(120000, 3, image.data() + g.bytesPerSector);
    // The info sector starts at bytesPerSector, not at a fixed 512, so the image ends right after
    // it: 1024 bytes for 512-byte sectors, 8192 for 4096-byte ones.
    image.resize(size_t(g.bytesPerSector) * 2);
    return std::string(image.begin(), image.end());
}

class CardVolume : public guitest::DeviceRoot {
protected:
    // The device node is an ordinary file below the test's device root, so the analysis reads the
    // image as if it were the card.
    void card(const std::string &image, const char *device = "/dev/mmcblk0p1")
    {
        write_host_file(path(device), image);
    }
    // mkdir creates one level, so the parent must exist already. A failed ASSERT here leaves only
    // this helper; the calling test runs on, marked as failed.
    void make(const std::string &folder) { ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0); }
};

// Each image goes through both the full analysis and the type-only check. Bad geometry or an
// unreadable sector gives CARD_FORMAT; a wrong label or an info sector without its words gives
// CARD_DAMAGED.
TEST_F(CardVolume, AnalysisOfEachBootSectorVariant)
{
    Geometry ours;
    Geometry smallClusters;
    // 64 × 512 bytes is a 32 KiB cluster, half of what the device's own cards use, and enough to
    // ask for a format.
    smallClusters.sectorsPerCluster = 64;
    Geometry oddSectors;
    oddSectors.bytesPerSector = 1000;
    oddSectors.sectorsPerCluster = 64;
    Geometry bigSectors;
    bigSectors.bytesPerSector = 4096;
    // 16 × 4096 bytes is again 64 KiB, so the cluster size in bytes decides and not the sector
    // count.
    bigSectors.sectorsPerCluster = 16;
    Geometry overhead;
    // Two FATs of this size take 0xFFFFFFFE sectors. Adding the 32 reserved ones in 32-bit
    // arithmetic would wrap round to 30 and look like a tiny overhead, so the sum has to be made
    // in a wider type or checked.
    overhead.fatSectors = 0x7FFFFFFF;  // the FATs alone claim more than the card
    Geometry noData;
    // The total equals the reserved sectors plus both FATs, 1926, so exactly zero sectors are left
    // for data.
    noData.total32 = 32 + 2 * 947;
    Geometry small16;
    // By the 16-bit count the card has 40000 − 32 − 2 × 4 = 39960 data sectors, or 312 clusters.
    // total32 keeps its default, so both counts are set in this image.
    small16.total16 = 40000;
    small16.fatSectors = 4;
    Geometry foreign;
    foreign.label = "FAT32   ";
    foreign.infoWords = false;
    Geometry touched;
    touched.infoWords = false;
    const struct {
        const char *name;
        std::string image;
        const char *device;
        int analysis;
        // Expected from the label alone: 1 for this device's label even when the geometry is bad,
        // 2 for a full sector with another label, 0 when no whole boot sector can be read.
        int typeOnly;
    } cases[] = {
        {"this device's card", card_image(ours), "/dev/mmcblk0p1", CARD_USABLE, 1},
        {"whole card when there is no partition", card_image(ours), "/dev/mmcblk0", CARD_USABLE, 1},
        {"4096-byte sectors, 64 KiB clusters", card_image(bigSectors), "/dev/mmcblk0p1", CARD_USABLE, 1},
        {"16-bit sector count", card_image(small16), "/dev/mmcblk0p1", CARD_USABLE, 1},
        {"32 KiB clusters", card_image(smallClusters), "/dev/mmcblk0p1", CARD_FORMAT, 1},
        {"1000-byte sectors", card_image(oddSectors), "/dev/mmcblk0p1", CARD_FORMAT, 1},
        {"overhead larger than the card", card_image(overhead), "/dev/mmcblk0p1", CARD_FORMAT, 1},
        {"no data area", card_image(noData), "/dev/mmcblk0p1", CARD_FORMAT, 1},
        {"another formatter's card", card_image(foreign), "/dev/mmcblk0p1", CARD_DAMAGED, 2},
        {"info sector without the formatter's words", card_image(touched), "/dev/mmcblk0p1", CARD_DAMAGED, 1},
        {"zeros", std::string(1024, '\0'), "/dev/mmcblk0p1", CARD_DAMAGED, 2},
        {"truncated boot sector", card_image(ours).substr(0, 100), "/dev/mmcblk0p1", CARD_FORMAT, 0},
        {"no card", "", nullptr, CARD_FORMAT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both nodes go before each case, because a partition left by the previous one would be
        // found in the whole-card and no-card cases. unlink fails harmlessly when the node is not
        // there.
        unlink(path("/dev/mmcblk0p1").c_str());
        unlink(path("/dev/mmcblk0").c_str());
        if (c.device)
            card(c.image, c.device);
        guitest::Capture trace(STDERR_FILENO);
        EXPECT_EQ(mmc_alalysis(), c.analysis);
        EXPECT_EQ(mmc_alalysis_format(), c.typeOnly);
    }
}

// The same card without info words is CARD_DAMAGED in the table above; here debug.xml makes it
// usable. The file holds no switch at all, so its presence is what counts.
TEST_F(CardVolume, DebugSwitchesSkipTheInfoSector)
{
    Geometry touched;
    touched.infoWords = false;
    card(card_image(touched));
    make("/mnt/SD0/Configs");
    write_host_file(path("/mnt/SD0/Configs/debug.xml"), "<debug/>");
    guitest::Capture trace(STDERR_FILENO);
    EXPECT_EQ(mmc_alalysis(), CARD_USABLE);
    EXPECT_NE(trace.text().find("QRV470 Debug Enable"), std::string::npos);
}

// The card lacks the info words, so the verdict depends on which file on it changed last. Both
// folders exist from the start, and each test chooses the order in which the files are written.
class WindowsIndexedCard : public CardVolume {
protected:
    void SetUp() override
    {
        CardVolume::SetUp();
        Geometry touched;
        touched.infoWords = false;
        card(card_image(touched));
        make("/mnt/SD0/Drive");
        make("/mnt/SD0/System Volume Information");
    }
    void indexer()
    {
        write_host_file(path("/mnt/SD0/System Volume Information/IndexerVolumeGuid"), "{guid}");
    }
    void recording() { write_host_file(path("/mnt/SD0/Drive/clip.avi"), "RIFF"); }
    // Status-change times count in whole seconds.
    void next_second() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
    // Tells whether the clean-up took away the whole folder and not just the file inside it.
    bool folder_left() { return access(path("/mnt/SD0/System Volume Information").c_str(), F_OK) == 0; }
};

TEST_F(WindowsIndexedCard, IndexerNewestIsRemovedAndTheCardUsed)
{
    recording();
    // Without this pause both files could carry the same second, and which one is newest would be
    // left open.
    next_second();
    indexer();
    guitest::Capture trace(STDERR_FILENO);
    EXPECT_EQ(mmc_alalysis(), CARD_USABLE);
    std::string lines = trace.text();
    // The FIND line names the newest file the search came to, here the indexer's own, and that
    // match is what permits the removal.
    EXPECT_NE(lines.find("FIND :[/mnt/SD0/System Volume Information/IndexerVolumeGuid]"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Matching"), std::string::npos);
    EXPECT_FALSE(folder_left());
}

// The same two files in the opposite order: the recording is now newest, so the card stays damaged
// and the folder is not touched.
TEST_F(WindowsIndexedCard, AnyNewerFileMeansDamaged)
{
    indexer();
    next_second();
    recording();
    guitest::Capture trace(STDERR_FILENO);
    EXPECT_EQ(mmc_alalysis(), CARD_DAMAGED);
    EXPECT_NE(trace.text().find("FIND :[/mnt/SD0/Drive/clip.avi]"), std::string::npos) << trace.text();
    EXPECT_TRUE(folder_left());
}

TEST(FormatCommand, EachPresetsShares)
{
    // Presets 0 to 4 each have their own shares, whose first four numbers add up to 100, as in
    // 50/30/10/10. Numbers outside that range, 7 and −1, fall back to the shares of preset 0.
    const struct {
        int preset;
        const char *shares;
    } cases[] = {
        {0, "20/40/10/30/1/1/1"},  {1, "30/20/20/30/1/1/1"}, {2, "40/30/10/20/1/1/1"},
        {3, "50/20/20/10/1/1/1"},  {4, "50/30/10/10/1/1/1"}, {7, "20/40/10/30/1/1/1"},
        {-1, "20/40/10/30/1/1/1"},
    };
    for (const auto &c : cases) {
        char line[FORMAT_COMMAND_SIZE];
        guitest::Capture trace(STDERR_FILENO);
        // A refused request leaves the uninitialised buffer unwritten, so the test has to stop
        // here before it compares the line.
        ASSERT_TRUE(format_command_checked(c.preset, "/dev/mmcblk0p1", line)) << c.preset;
        std::string expected =
            std::string("/nand1/kestovia/bin/mkfs.zefs -n KESTOVIA -F 32 -s 128 /dev/mmcblk0p1 -P ") +
            c.shares;
        EXPECT_EQ(line, expected) << c.preset;
        EXPECT_NE(trace.text().find("genFormatCommand:genFormatCommand"), std::string::npos);
    }
}

// The device name must match as a whole: an accepted name followed by more text is refused, as are
// the empty string and null.
TEST(FormatCommand, OnlyTheCardsOwnDevices)
{
    const struct {
        const char *device;
        bool accepted;
    } cases[] = {
        {"/dev/mmcblk0p1", true},
        {"/dev/mmcblk0", true},
        {"/dev/sda1", false},
        {"/dev/mmcblk0p1; reboot", false},
        {"/dev/mmcblk0p1 -P 1/1/1/1/1/1/1", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases) {
        // The marker text shows that a refusal writes nothing into the caller's buffer, not even a
        // terminator.
        char line[FORMAT_COMMAND_SIZE] = "untouched";
        guitest::Capture console(STDOUT_FILENO);
        // A null pointer may not be streamed as text, so the message names it in words.
        EXPECT_EQ(format_command_checked(4, c.device, line), c.accepted) << (c.device ? c.device : "null");
        if (!c.accepted) {
            EXPECT_STREQ(line, "untouched");
        }
    }
}

// The result is one less than the size the driver reports: a region of 100 gives 99. When the
// mount point does not open or the request fails, the result is 0.
TEST_F(CardVolume, KeepClustersFromTheCardsDriver)
{
    make("/sim");
    const struct {
        const char *name;
        const char *config;
        int32_t clusters;
    } cases[] = {
        {"default regions", "", 16383},
        {"a small keep region", "KEP 100\n", 99},
        {"mount point does not open", "fail_open 1\n", 0},
        {"request fails", "fail_query 1\n", 0},
    };
    for (const auto &c : cases) {
        // The simulated driver takes its behaviour from this file, so it is rewritten before the
        // FileSystem object for the case is created.
        write_host_file(path("/sim/card.conf"), c.config);
        guitest::Capture console(STDOUT_FILENO);
        EXPECT_EQ(FileSystem().getKeepClusters(), c.clusters) << c.name;
    }
}

}  // namespace
