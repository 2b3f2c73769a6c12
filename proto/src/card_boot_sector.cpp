/*
 * Converts between raw sector bytes and the card's boot and info records, field by field at fixed
 * offsets. The boot decoder and encoder mirror each other, and two helpers pick the effective
 * sector counts from a decoded record. The info functions work straight on the sector bytes: what
 * card_info_encode writes, card_info_matches accepts, because both use the same offsets and
 * constants.
 */
#include "proto/card_boot_sector.h"

#include <cstring>

#include "proto/wire.h"

const char CARD_TYPE_LABEL[CARD_TYPE_LABEL_LENGTH + 1] = "MAVOZEFS";

namespace {

// The info sector keeps both numbers twice: the free count at 4 and 488, the next free cluster at
// 8 and 492.
constexpr size_t kFreeCount = 488;
constexpr size_t kNextFree = 492;

}  // namespace

void card_boot_decode(const uint8_t raw[CARD_BOOT_READ], card_boot_sector_t *out)
{
    out->bytes_per_sector = wire_get_u16(raw + 11);
    out->sectors_per_cluster = raw[13];
    out->reserved_sectors = wire_get_u16(raw + 14);
    out->fat_count = raw[16];
    out->root_entries = wire_get_u16(raw + 17);
    out->total_sectors_16 = wire_get_u16(raw + 19);
    out->sectors_per_fat_16 = wire_get_u16(raw + 22);
    out->total_sectors_32 = wire_get_u32(raw + 32);
    out->sectors_per_fat_32 = wire_get_u32(raw + 36);
    out->info_sector = wire_get_u16(raw + 48);
    memcpy(out->type_label, raw + 82, CARD_TYPE_LABEL_LENGTH);
}

// Writes only the listed fields; the other bytes of raw keep what the caller put there.
void card_boot_encode(const card_boot_sector_t *sector, uint8_t raw[CARD_BOOT_READ])
{
    wire_put_u16(raw + 11, sector->bytes_per_sector);
    raw[13] = sector->sectors_per_cluster;
    wire_put_u16(raw + 14, sector->reserved_sectors);
    raw[16] = sector->fat_count;
    wire_put_u16(raw + 17, sector->root_entries);
    wire_put_u16(raw + 19, sector->total_sectors_16);
    wire_put_u16(raw + 22, sector->sectors_per_fat_16);
    wire_put_u32(raw + 32, sector->total_sectors_32);
    wire_put_u32(raw + 36, sector->sectors_per_fat_32);
    wire_put_u16(raw + 48, sector->info_sector);
    memcpy(raw + 82, sector->type_label, CARD_TYPE_LABEL_LENGTH);
}

// A zero 16-bit count means the 32-bit one holds the value.
uint32_t card_boot_total_sectors(const card_boot_sector_t *sector)
{
    return sector->total_sectors_16 ? sector->total_sectors_16 : sector->total_sectors_32;
}

uint32_t card_boot_sectors_per_fat(const card_boot_sector_t *sector)
{
    return sector->sectors_per_fat_16 ? sector->sectors_per_fat_16 : sector->sectors_per_fat_32;
}

bool card_info_matches(const uint8_t *sector, size_t length)
{
    // Comes first because the comparisons read up to byte 495.
    if (length < CARD_INFO_CHECKED)
        return false;
    return wire_get_u32(sector + 4) == wire_get_u32(sector + kFreeCount) &&
           wire_get_u32(sector + 8) == wire_get_u32(sector + kNextFree) &&
           wire_get_u32(sector + 12) == CARD_INFO_WORD_12 && wire_get_u32(sector + 16) == CARD_INFO_WORD_16;
}

// Takes no length, so the caller must supply at least 496 bytes.
void card_info_encode(uint32_t free_clusters, uint32_t next_free, uint8_t *sector)
{
    wire_put_u32(sector + 4, free_clusters);
    wire_put_u32(sector + 8, next_free);
    wire_put_u32(sector + 12, CARD_INFO_WORD_12);
    wire_put_u32(sector + 16, CARD_INFO_WORD_16);
    wire_put_u32(sector + kFreeCount, free_clusters);
    wire_put_u32(sector + kNextFree, next_free);
}
