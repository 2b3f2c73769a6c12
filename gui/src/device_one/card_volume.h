// The SD card as dashui sees it before using it: the analysis of its boot
// and info sectors, the card driver's private requests on the mount point,
// and the walk for the newest file.  FileSystem holds no data; the system
// controller makes one around each use.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "proto/card_boot_sector.h"

extern const char *const SD_PARTITION_DEVICE;  // "/dev/mmcblk0p1"
extern const char *const SD_WHOLE_DEVICE;      // "/dev/mmcblk0"
extern const char *const SD_MOUNT_POINT;       // "/mnt/SD0"

// Verdicts of the analysis.
enum CardVerdict { CARD_FORMAT = 0, CARD_USABLE = 1, CARD_DAMAGED = 2 };

// Sector size, 64 KiB clusters and a data area: CARD_USABLE; anything
// else, a boot sector whose reserved area, root folder and FATs leave no
// data area among them, CARD_FORMAT.
CardVerdict card_geometry_verdict(const card_boot_sector_t &sector);

// The card's boot sector only: 0 when no card device opens or reads, 1 for
// a card of this device's type, 2 for any other.
int mmc_alalysis_format();
// The whole analysis: CARD_USABLE, CARD_FORMAT or CARD_DAMAGED.  A card of
// another type is damaged (it is prompted for as such); a card of this
// type whose info sector Windows' indexer alone has touched is cleaned of
// "System Volume Information" and used.
int mmc_alalysis();

class FileSystem {
public:
    // Clusters of the keep region; 0 when the card's driver cannot say.
    int32_t getKeepClusters();
    void clearZefsState();
    // Keeps in path the file under directory with the newest status-change
    // time not older than newest (the last visited of equal times).
    bool findNewestFile(const std::string &directory, std::string &path, time_t &newest);

    // The start-up flows on the verdicts: prompts, the boot-time format,
    // power-off or restart (the system controller's, in its own source).
    void waitSdCard();
    void checkSdCard();
};
