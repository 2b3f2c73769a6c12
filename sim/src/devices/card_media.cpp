/*
 * Keeps a simulated SD card as ordinary files under the simulation root: a two-sector image stands
 * for the partition, and the text of the root's /proc/mounts tells whether it is mounted. The
 * set-kind, remove and insert calls act as the hand that swaps cards, while the mount, umount and
 * formatter entry points take argument words and answer as those programs would. No card state is
 * held in memory, so each call looks at the files again. The formatter writes nothing while the
 * card's mount line is present, so an unmount has to come before a format.
 */
#include "sim/card_media.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "proto/card_boot_sector.h"
#include "proto/wire.h"
#include "sim/card_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"

const char *const SIM_FORMATTER_PATH = "/nand1/kestovia/bin/mkfs.zefs";

namespace {

// Exit code 1 in the form wait() and system() report it, with the code in bits 8 to 15, so 256.
// The mount and umount commands return this form, while the formatter returns a plain 1 or 2.
constexpr int kFailed = 1 << 8;
constexpr const char *kMountPoint = "/mnt/SD0";
constexpr const char *kPartition = "/dev/mmcblk0p1";
constexpr const char *kWholeCard = "/dev/mmcblk0";
// The partition of /proc/partitions: 7757824 KiB.
constexpr uint32_t kPartitionSectors = 15515648;
constexpr uint16_t kSectorBytes = 512;
constexpr uint16_t kReservedSectors = 32;
constexpr size_t kImageBytes = 2 * kSectorBytes;
constexpr unsigned kFormatMs = 300;

std::string root_file(const char *inside) { return sim_root() + inside; }
std::string device_file() { return root_file(kPartition); }
// A card taken out is parked here by a rename, so its contents survive until it is put back.
std::string removed_file() { return root_file("/sim/card.removed"); }
// An empty marker: its existence alone records that the parked card was mounted when it was taken
// out.
std::string removed_mounted_file() { return root_file("/sim/card.removed.mounted"); }

// The boot sector and info sector a FAT32 formatter leaves; this device's
// formatter writes its own type label and info words.
std::vector<uint8_t> formatted_image(bool ours, uint8_t sectorsPerCluster)
{
    std::vector<uint8_t> image(kImageBytes, 0);
    card_boot_sector_t s{};
    s.bytes_per_sector = kSectorBytes;
    s.sectors_per_cluster = sectorsPerCluster;
    s.reserved_sectors = kReservedSectors;
    s.fat_count = 2;
    s.total_sectors_32 = kPartitionSectors;
    // With 128 sectors a cluster this is 15515648 / 128 = 121216 clusters; at four bytes each,
    // 484864 bytes or 947 sectors for one FAT. The count takes in the reserved and FAT sectors
    // too, so the table is slightly larger than the data area needs.
    uint32_t clusters = kPartitionSectors / sectorsPerCluster;
    s.sectors_per_fat_32 = (clusters * 4 + kSectorBytes - 1) / kSectorBytes;
    s.info_sector = 1;
    memcpy(s.type_label, ours ? CARD_TYPE_LABEL : "FAT32   ", CARD_TYPE_LABEL_LENGTH);
    // A short jump to offset 0x5A, past the FAT32 parameter fields, followed by a no-op.
    const uint8_t jump[] = {0xEB, 0x58, 0x90};
    memcpy(image.data(), jump, sizeof jump);
    card_boot_encode(&s, image.data());
    image[510] = 0x55;
    image[511] = 0xAA;
    uint8_t *info = image.data() + kSectorBytes;
    if (ours) {
        card_info_encode(clusters - 1, 3, info);
    } else {
        // The standard FAT32 info sector: signatures at 0 and 484, the free cluster count at 488
        // and the next free cluster at 492. The root directory takes cluster 2, hence one cluster
        // less and 3 as the next.
        wire_put_u32(info, 0x41615252);
        wire_put_u32(info + 484, 0x61417272);
        wire_put_u32(info + 488, clusters - 1);
        wire_put_u32(info + 492, 3);
    }
    wire_put_u32(info + 508, 0xAA550000);
    return image;
}

// Creates or truncates the file, so an empty image still leaves an empty file, which is how the
// removed-while-mounted marker is made. The result of fclose counts because buffered bytes may
// fail to reach the disk only there.
bool write_image(const std::string &path, const std::vector<uint8_t> &image)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // A missing card is an empty image: nothing to write, and no null
    // buffer handed to fwrite.
    bool ok = image.empty() || fwrite(image.data(), 1, image.size(), f) == image.size();
    return fclose(f) == 0 && ok;
}

// A FAT boot sector any FAT driver takes (this device's or another's).
bool mountable(const std::string &path)
{
    uint8_t raw[kSectorBytes] = {};
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    size_t got = fread(raw, 1, sizeof raw, f);
    fclose(f);
    // A short file fails here, and so does a blank card, whose zeros lack the signature bytes.
    // Offset 82 is where a FAT32 boot sector keeps its type text.
    return got == sizeof raw && raw[510] == 0x55 && raw[511] == 0xAA &&
           (memcmp(raw + 82, CARD_TYPE_LABEL, CARD_TYPE_LABEL_LENGTH) == 0 ||
            memcmp(raw + 82, "FAT32   ", 8) == 0);
}

// The widths leave room for the terminator in both buffers. The mount point alone decides, so a
// card mounted from the whole-card device counts as well.
bool is_card_line(const char *line)
{
    char device[256], point[256];
    return sscanf(line, "%255s %255s", device, point) == 2 && strcmp(point, kMountPoint) == 0;
}

// The kept lines still carry their newline, ready to be written back. If the file can't be opened
// the list is empty and set_mounted starts a fresh file.
std::vector<std::string> mount_lines_without_card()
{
    std::vector<std::string> kept;
    if (FILE *f = fopen(root_file("/proc/mounts").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f))
            if (!is_card_line(line))
                kept.emplace_back(line);
        fclose(f);
    }
    return kept;
}

// Rewrites the whole file with the old card line filtered out, so repeated calls never leave two
// of them. The lines have to be read before the file is opened with "w", which truncates it.
int set_mounted(bool mounted, const char *device = kPartition)
{
    std::vector<std::string> lines = mount_lines_without_card();
    if (mounted)
        lines.push_back(std::string(device) + " " + kMountPoint +
                        " vfat rw,relatime,fmask=0022,dmask=0022 0 0\n");
    FILE *f = fopen(root_file("/proc/mounts").c_str(), "w");
    if (!f)
        return -1;
    for (const std::string &line : lines)
        fputs(line.c_str(), f);
    return fclose(f) == 0 ? 0 : -1;
}

bool card_device(const std::string &path) { return path == kPartition || path == kWholeCard; }

const char *kind_name(sim_card_kind kind)
{
    switch (kind) {
    case sim_card_kind::fat32: return "fat32";
    case sim_card_kind::foreign: return "foreign";
    case sim_card_kind::blank: return "blank";
    case sim_card_kind::missing: break;
    }
    return "missing";
}

}  // namespace

bool sim_card_mounted()
{
    bool mounted = false;
    if (FILE *f = fopen(root_file("/proc/mounts").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f))
            mounted = mounted || is_card_line(line);
        fclose(f);
    }
    return mounted;
}

// Puts a new card in the slot. What is left of a removed card goes first, so that a later insert
// can't bring the earlier one back. Cards with a file system arrive mounted; a blank one arrives
// as zeros and unmounted.
int sim_card_set_kind(sim_card_kind kind)
{
    unlink(removed_file().c_str());
    unlink(removed_mounted_file().c_str());
    sim_journal("card: %s", kind_name(kind));
    if (kind == sim_card_kind::missing) {
        if (unlink(device_file().c_str()) != 0 && errno != ENOENT)
            return -1;
        return set_mounted(false);
    }
    // The foreign card has the same geometry as the device's own, 128 sectors or 64 KiB a cluster,
    // and differs in its type label and info words.
    std::vector<uint8_t> image = kind == sim_card_kind::blank
                                     ? std::vector<uint8_t>(kImageBytes, 0)
                                     : formatted_image(kind == sim_card_kind::fat32, 128);
    if (!write_image(device_file(), image))
        return -1;
    return set_mounted(kind != sim_card_kind::blank);
}

int sim_card_remove()
{
    // Asked before set_mounted(false) below wipes the answer. With no card in the slot the rename
    // fails and nothing has been changed.
    bool mounted = sim_card_mounted();
    if (rename(device_file().c_str(), removed_file().c_str()) != 0)
        return -1;
    if (mounted)
        write_image(removed_mounted_file(), {});
    sim_journal("card: removed");
    return set_mounted(false);
}

int sim_card_insert()
{
    if (rename(removed_file().c_str(), device_file().c_str()) != 0)
        return -1;
    // The unlink does two jobs: its success tells that the card was mounted, and it uses up the
    // marker. The restored mount line names kPartition, whichever device the card was mounted from
    // before.
    bool mounted = unlink(removed_mounted_file().c_str()) == 0;
    sim_journal("card: inserted");
    return set_mounted(mounted);
}

// For "mount -t vfat /dev/mmcblk0p1 /mnt/SD0" the words number five, so the device is words[3] and
// the mount point words[4]. The size test comes first because the indexes counted from the end
// would otherwise wrap below zero.
int sim_card_mount_command(const std::vector<std::string> &words)
{
    // The last two operands; options ("-t vfat", "-o rw") before them.
    if (words.size() < 3 || words[words.size() - 1] != kMountPoint || !card_device(words[words.size() - 2])) {
        fprintf(stderr, "mount: operands refused\n");
        return kFailed;
    }
    const std::string &device = words[words.size() - 2];
    if (sim_card_mounted()) {
        fprintf(stderr, "mount: %s: already mounted\n", kMountPoint);
        return kFailed;
    }
    // The image is looked up under the simulation root, but the mount line and messages carry the
    // device name as it was given.
    if (!mountable(root_file(device.c_str()))) {
        fprintf(stderr, "mount: mounting %s on %s failed: Invalid argument\n", device.c_str(), kMountPoint);
        return kFailed;
    }
    return set_mounted(true, device.c_str()) == 0 ? 0 : kFailed;
}

// Takes one operand, or "-l" and one operand. A lazy unmount gets past the umount_busy setting,
// yet still fails when nothing is mounted.
int sim_card_umount_command(const std::vector<std::string> &words)
{
    bool lazy = words.size() == 3 && words[1] == "-l";
    if (words.size() != (lazy ? 3u : 2u) || words.back() != kMountPoint) {
        fprintf(stderr, "umount: operands refused\n");
        return kFailed;
    }
    if (!sim_card_mounted()) {
        fprintf(stderr, "umount: can't unmount %s: Invalid argument\n", kMountPoint);
        return kFailed;
    }
    if (!lazy && sim_card_setting("umount_busy")) {
        fprintf(stderr, "umount: can't unmount %s: Device or resource busy\n", kMountPoint);
        return kFailed;
    }
    return set_mounted(false) == 0 ? 0 : kFailed;
}

namespace {

// Filled by parse_format and meant to be used only when that returned true, since a refusal can
// leave it half filled.
struct format_args {
    std::string device;
    uint8_t sectorsPerCluster = 0;
    uint32_t shares[SIM_CARD_REGIONS] = {};
};

// path -n LABEL -F 32 -s SECTORS DEVICE -P n/n/n/n/n/n/n, nothing else.
bool parse_format(const std::vector<std::string> &w, format_args &a)
{
    if (w.size() != 10 || w[1] != "-n" || w[3] != "-F" || w[4] != "32" || w[5] != "-s" || w[8] != "-P")
        return false;
    char *end = nullptr;
    unsigned long sectors = strtoul(w[6].c_str(), &end, 10);
    // Trailing text such as "64k" is refused through end. The last test lets powers of two
    // through: 64 & 63 is 0, while 96 & 95 is 64.
    if (*end != '\0' || sectors == 0 || sectors > 128 || (sectors & (sectors - 1)) != 0)
        return false;
    a.sectorsPerCluster = static_cast<uint8_t>(sectors);
    a.device = w[7];
    uint32_t *p = a.shares;
    char extra = 0;
    // Seven conversions mean exactly seven numbers: with six the scan stops short, and any
    // character after the seventh lands in extra and makes it eight.
    return card_device(a.device) && sscanf(w[9].c_str(), "%u/%u/%u/%u/%u/%u/%u%c", &p[0], &p[1], &p[2], &p[3],
                                           &p[4], &p[5], &p[6], &extra) == 7;
}

// The shares size the regions in the order normal, parking, time-lapse,
// event, keep, user, configuration, out of the card's data clusters.
int lay_out_regions(const format_args &a)
{
    // Indexed by share, giving the region: the first share sizes region 1 and the last one region
    // 0.
    static const int region_of_share[SIM_CARD_REGIONS] = {1, 2, 3, 4, 5, 6, 0};
    uint32_t clusters = kPartitionSectors / a.sectorsPerCluster;
    uint32_t fatSectors = (clusters * 4 + kSectorBytes - 1) / kSectorBytes;
    // With 128 sectors a cluster: 15515648 - 32 - 2 * 947 = 15513722 sectors, or 121200 whole
    // clusters.
    uint64_t data = (kPartitionSectors - kReservedSectors - 2 * fatSectors) / a.sectorsPerCluster;
    uint64_t sum = 0;
    for (uint32_t share : a.shares)
        sum += share;
    uint32_t regions[SIM_CARD_REGIONS] = {};
    // The product is taken in 64 bits because clusters times share can pass 32. A share of 5 out
    // of 100 gets 121200 * 5 / 100 = 6060 clusters; rounding down keeps the total within the data
    // area, and all-zero shares give empty regions instead of a division by zero.
    for (int i = 0; i < SIM_CARD_REGIONS; i++)
        regions[region_of_share[i]] = sum ? static_cast<uint32_t>(data * a.shares[i] / sum) : 0;
    return sim_card_set_regions(uint32_t{a.sectorsPerCluster} * kSectorBytes, regions);
}

// Removes what is inside the mount point but keeps the directory itself. A directory that can't be
// opened simply gives no entries.
void empty_card()
{
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(root_file(kMountPoint), failed))
        std::filesystem::remove_all(entry.path(), failed);
}

}  // namespace

// Returns 0 for success, 1 for a failed format and 2 for refused options. The command line is
// journalled before it is parsed, so refused ones are on record too.
int sim_formatter_main(int argc, const char *const argv[])
{
    std::vector<std::string> words(argv, argv + argc);
    std::string line;
    for (const std::string &word : words)
        line += (line.empty() ? "" : " ") + word;
    sim_journal("formatter: %s", line.c_str());
    format_args args;
    if (!parse_format(words, args)) {
        fprintf(stderr, "mkfs.zefs: options refused\n");
        sim_journal("formatter: options refused");
        return 2;
    }
    printf("mkfs.zefs: %s\n", args.device.c_str());
    int status = 0;
    // This setting wins over the others: the output says busy, the status is still 0 and nothing
    // is written. The next branch prints the same text with status 1.
    if (sim_card_setting("format_busy_ok")) {
        printf("mkfs.zefs: %s is busy\n", args.device.c_str());
    } else if (sim_card_setting("format_busy") || sim_card_mounted()) {
        printf("mkfs.zefs: %s is busy\n", args.device.c_str());
        status = 1;
    } else if (sim_card_setting("format_fail") || access(root_file(args.device.c_str()).c_str(), F_OK) != 0 ||
               !write_image(root_file(args.device.c_str()), formatted_image(true, args.sectorsPerCluster))) {
        // The access test runs before write_image, which would otherwise create the missing device
        // file and make a card appear in an empty slot.
        printf("mkfs.zefs: write error on %s\n", args.device.c_str());
        status = 1;
    } else {
        status = lay_out_regions(args) == 0 ? 0 : 1;
        // The boot sector has been replaced by now, so the old files go even when the regions
        // could not be written.
        empty_card();
        printf(status == 0 ? "mkfs.zefs: done\n" : "mkfs.zefs: regions not written\n");
    }
    sim_journal("formatter: %s", status != 0                          ? "failed"
                                 : sim_card_setting("format_busy_ok") ? "busy"
                                                                      : "done");
    // A format takes its time.
    timespec lasts = {0, long(kFormatMs) * 1000000L};
    // nanosleep puts the time left back into lasts, so an interrupted wait goes on for the
    // remainder. Refused options returned earlier and don't wait.
    while (nanosleep(&lasts, &lasts) != 0 && errno == EINTR) {
    }
    fflush(stdout);
    return status;
}

// The file's presence is what matters here, its content being a few bytes of text. Removing one
// that isn't there counts as success.
int sim_formatter_install(bool present)
{
    std::string path = root_file(SIM_FORMATTER_PATH);
    if (!present)
        return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    return write_image(path, std::vector<uint8_t>{'s', 'i', 'm', '\n'}) ? 0 : -1;
}
