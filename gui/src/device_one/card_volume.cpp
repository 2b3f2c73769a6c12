/*
 * Reads the card's first sectors from its raw device and decides whether the card is usable, needs
 * formatting or counts as damaged. The full analysis goes from the type label to the info sector
 * and then to the geometry, stopping at the first failure it cannot excuse. The newest-file walk
 * serves the info sector step, where it tells a card touched by Windows' indexer from one changed
 * in other ways. The driver requests work on the mount point instead, opening and closing it
 * around a single ioctl.
 */
#include "device_one/card_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "proto/card_geometry.h"
#include "sysio/console.h"
#include "sysio/file_io.h"

const char *const SD_PARTITION_DEVICE = "/dev/mmcblk0p1";
const char *const SD_WHOLE_DEVICE = "/dev/mmcblk0";
const char *const SD_MOUNT_POINT = "/mnt/SD0";

// The analysis names itself in its lines, whichever helper prints.
#define CARD_TRACE(...) console_trace("mmc_alalysis", "mmc_alalysis", __LINE__, __VA_ARGS__)

namespace {

constexpr const char *kDebugSwitches = "/mnt/SD0/Configs/debug.xml";
constexpr const char *kIndexerFolder = "/mnt/SD0/System Volume Information";
constexpr const char *kIndexerFile = "/mnt/SD0/System Volume Information/IndexerVolumeGuid";
constexpr const char *kIndexerRemoval = "rm -rf /mnt/SD0/System\\ Volume\\ Information/";
// Linux allows 4096 bytes for a path, the closing zero included.
constexpr size_t kLongestPath = 4095;
constexpr uint32_t kClusterBytes = 64 * 1024;
constexpr size_t kLargestSector = 4096;

bool sector_size_known(uint16_t bytes)
{
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

// The partition is tried first; a card without a partition table has no such node, so its file
// system starts on the whole device.
FILE *open_card()
{
    FILE *card = plat_fopen(SD_PARTITION_DEVICE, "rb");
    return card ? card : plat_fopen(SD_WHOLE_DEVICE, "rb");
}

// The first bytes of the card; false when no card device opens or the
// read comes up short.
bool read_boot_sector(card_boot_sector_t &sector, FILE **keep = nullptr)
{
    FILE *card = open_card();
    if (!card)
        return false;
    uint8_t raw[CARD_BOOT_READ];
    bool whole = fread(raw, 1, sizeof raw, card) == sizeof raw;
    if (whole)
        card_boot_decode(raw, &sector);
    // The open handle passes to the caller, who must close it, only after a full read and when
    // keep is given; otherwise it is closed here and *keep stays untouched.
    if (whole && keep)
        *keep = card;
    else
        fclose(card);
    return whole;
}

bool info_sector_ok(FILE *card, const card_boot_sector_t &sector)
{
    // The sector size comes straight from the card and is not yet checked here, so the buffer is
    // capped at 4096 bytes. The byte count really read goes into the comparison along with the
    // data.
    size_t length = std::min<size_t>(sector.bytes_per_sector, kLargestSector);
    std::vector<uint8_t> bytes(length, 0);
    long offset = long(sector.info_sector) * long(sector.bytes_per_sector);
    if (fseek(card, offset, SEEK_SET) != 0)
        return false;
    return card_info_matches(bytes.data(), fread(bytes.data(), 1, length, card));
}

bool is_card_type(const card_boot_sector_t &sector)
{
    return memcmp(sector.type_label, CARD_TYPE_LABEL, CARD_TYPE_LABEL_LENGTH) == 0;
}

// A card a Windows PC has only indexed is the card's own still: its
// indexer file is the newest thing on it.
bool only_indexed_by_windows()
{
    // Looking for the indexer's file first saves walking the whole card when it is absent.
    if (!file_exists(kIndexerFile))
        return false;
    std::string newest;
    time_t stamp = 0;
    FileSystem().findNewestFile(SD_MOUNT_POINT, newest, stamp);
    CARD_TRACE("WIN10:[%s]", kIndexerFile);
    CARD_TRACE("FIND :[%s]", newest.c_str());
    // A prefix test. If the walk found nothing, newest is still empty and fails it too.
    if (newest.rfind(kIndexerFile, 0) != 0)
        return false;
    CARD_TRACE("Matching");
    CARD_TRACE("%s", kIndexerRemoval);
    std::error_code failed;
    // The folder is removed through the file system library; the rm line above is only printed. A
    // failed removal is logged and the card is still accepted.
    std::filesystem::remove_all(host_path(kIndexerFolder), failed);
    if (failed)
        ERROR_LINE("%s: %s", kIndexerFolder, failed.message().c_str());
    plat_system("/bin/sync");
    return true;
}

}  // namespace

CardVerdict card_geometry_verdict(const card_boot_sector_t &sector)
{
    uint32_t bytes = sector.bytes_per_sector;
    // 512-byte sectors need 128 per cluster to reach 65536. Passing this test also rules out zero
    // for both divisors used below.
    if (!sector_size_known(sector.bytes_per_sector) || bytes * sector.sectors_per_cluster != kClusterBytes)
        return CARD_FORMAT;
    // Root entries take 32 bytes each, rounded up to whole sectors: 512 entries in 512-byte
    // sectors give (16384 + 511) / 512 = 32.
    uint64_t rootSectors = (uint64_t{sector.root_entries} * 32 + bytes - 1) / bytes;
    uint64_t overhead = sector.reserved_sectors + rootSectors +
                        uint64_t{sector.fat_count} * card_boot_sectors_per_fat(&sector);
    uint64_t total = card_boot_total_sectors(&sector);
    // A sector that claims more overhead than the card holds is corrupt,
    // not a card with a huge data area.
    if (overhead >= total)
        return CARD_FORMAT;
    // Whole clusters only: 127 data sectors at 128 per cluster give 0, and so CARD_FORMAT.
    uint64_t clusters = (total - overhead) / sector.sectors_per_cluster;
    return clusters * sector.sectors_per_cluster * bytes == 0 ? CARD_FORMAT : CARD_USABLE;
}

// Compares the type label alone, so 1 says nothing about the geometry or the info sector.
int mmc_alalysis_format()
{
    card_boot_sector_t sector{};
    if (!read_boot_sector(sector))
        return 0;
    return is_card_type(sector) ? 1 : 2;
}

int mmc_alalysis()
{
    card_boot_sector_t sector{};
    FILE *card = nullptr;
    if (!read_boot_sector(sector, &card)) {
        CARD_TRACE("no readable card");
        return CARD_FORMAT;
    }
    if (!is_card_type(sector)) {
        fclose(card);
        CARD_TRACE("the card holds another file system");
        return CARD_DAMAGED;
    }
    bool infoOk = true;
    // The mere presence of this file on the mounted card skips the info sector check; its content
    // is not read here.
    if (file_exists(kDebugSwitches))
        CARD_TRACE("QRV470 Debug Enable");
    else
        infoOk = info_sector_ok(card, sector);
    fclose(card);
    // The indexer test deletes a folder, so it must stay behind the failed info check. An excused
    // card still has to pass the geometry test.
    if (!infoOk && !only_indexed_by_windows())
        return CARD_DAMAGED;
    return card_geometry_verdict(sector);
}

int32_t FileSystem::getKeepClusters()
{
    int fd = plat_open(SD_MOUNT_POINT, O_RDONLY);
    if (fd < 0)
        return 0;
    uint8_t raw[DISK_GEOMETRY_BYTES] = {};
    int result = plat_ioctl(fd, DISK_IOCTL_GET_GEOMETRY, raw);
    plat_close(fd);
    if (result != 0) {
        ERROR_LINE("the card's region record: %s", strerror(errno));
        return 0;
    }
    disk_part_geometry_t geometry{};
    disk_geometry_decode(raw, &geometry);
    const disk_region_geometry_t &keep = geometry.region[DISK_REGION_KEP];
    // The last cluster is not counted: 100 to 300 gives 200. An empty or reversed range gives 0,
    // the same answer as a failed request.
    return keep.last_cluster > keep.first_cluster ? int32_t(keep.last_cluster - keep.first_cluster) : 0;
}

void FileSystem::clearZefsState()
{
    int fd = plat_open(SD_MOUNT_POINT, O_RDONLY);
    if (fd < 0)
        return;
    if (plat_ioctl(fd, DISK_IOCTL_CLEAR_STATE, nullptr) != 0)
        ERROR_LINE("the card's state request: %s", strerror(errno));
    plat_close(fd);
}

// Recursive: path and newest carry the best match so far through all levels, so the caller sets
// the starting time, 0 to accept any file dated since 1970. Entries are read through the host path
// but reported under the given directory.
bool FileSystem::findNewestFile(const std::string &directory, std::string &path, time_t &newest)
{
    std::string host = host_path(directory.c_str());
    DIR *dir = host.empty() ? nullptr : opendir(host.c_str());
    if (!dir) {
        CARD_TRACE("Cannot open directory '%s': %s", directory.c_str(), strerror(errno));
        return false;
    }
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string inside = directory + "/" + name;
        if (inside.size() > kLongestPath) {
            CARD_TRACE("Path length has got too long.");
            // Ends this folder's listing only; the levels above carry on with what was found.
            break;
        }
        struct stat info {};
        if (stat((host + "/" + name).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // The result is ignored, so one unreadable subfolder does not end the walk.
            findNewestFile(inside, path, newest);
        } else if (info.st_ctime >= newest) {
            newest = info.st_ctime;
            path = inside;
        }
    }
    if (closedir(dir) != 0) {
        CARD_TRACE("Could not close '%s': %s", directory.c_str(), strerror(errno));
        return false;
    }
    return true;
}
