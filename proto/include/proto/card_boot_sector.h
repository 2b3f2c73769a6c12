// The SD card's FAT boot sector as the card's formatter writes it and the
// start-up checks read it (the first 256 bytes of the card's device), and
// the info sector with the formatter's own words.  Written by the
// simulated board's formatter, read by dashui.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t CARD_BOOT_READ = 256;
constexpr size_t CARD_TYPE_LABEL_LENGTH = 8;
// Bytes of an info sector that hold the checked words.
constexpr size_t CARD_INFO_CHECKED = 496;
// "MaVO" and "MAVO" as numbers, first character most significant; stored
// little endian, so the card holds them last character first.
constexpr uint32_t CARD_INFO_WORD_12 = 0x4D61564F;
constexpr uint32_t CARD_INFO_WORD_16 = 0x4D41564F;
extern const char CARD_TYPE_LABEL[CARD_TYPE_LABEL_LENGTH + 1];  // "MAVOZEFS"

struct card_boot_sector_t {
    uint16_t bytes_per_sector;                // 11
    uint8_t sectors_per_cluster;              // 13
    uint16_t reserved_sectors;                // 14
    uint8_t fat_count;                        // 16
    uint16_t root_entries;                    // 17
    uint16_t total_sectors_16;                // 19, 0: use total_sectors_32
    uint16_t sectors_per_fat_16;              // 22, 0: use sectors_per_fat_32
    uint32_t total_sectors_32;                // 32
    uint32_t sectors_per_fat_32;              // 36
    uint16_t info_sector;                     // 48
    char type_label[CARD_TYPE_LABEL_LENGTH];  // 82
};

void card_boot_decode(const uint8_t raw[CARD_BOOT_READ], card_boot_sector_t *out);
// Writes the fields over raw; the bytes between them are left as they are.
void card_boot_encode(const card_boot_sector_t *sector, uint8_t raw[CARD_BOOT_READ]);
uint32_t card_boot_total_sectors(const card_boot_sector_t *sector);
uint32_t card_boot_sectors_per_fat(const card_boot_sector_t *sector);

// Words 4 and 8 copy the free count (488) and next free cluster (492);
// 12 and 16 hold the formatter's signature.  false for a sector shorter
// than CARD_INFO_CHECKED bytes.
bool card_info_matches(const uint8_t *sector, size_t length);
// Fills the checked words of a zeroed sector of CARD_INFO_CHECKED bytes or more.
void card_info_encode(uint32_t free_clusters, uint32_t next_free, uint8_t *sector);
