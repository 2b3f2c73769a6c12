// The card's boot sector and info sector: every field at its offset.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "proto/card_boot_sector.h"

namespace {

// Bytes 0x01 to 0x16 each occur once in the numeric fields, in offset order with the low byte
// first, so a swapped or misplaced byte shows up at once.
card_boot_sector_t sample()
{
    card_boot_sector_t s{};
    s.bytes_per_sector = 0x0201;
    s.sectors_per_cluster = 0x03;
    s.reserved_sectors = 0x0504;
    s.fat_count = 0x06;
    s.root_entries = 0x0807;
    s.total_sectors_16 = 0x0A09;
    s.sectors_per_fat_16 = 0x0C0B;
    s.total_sectors_32 = 0x100F0E0D;
    s.sectors_per_fat_32 = 0x14131211;
    s.info_sector = 0x1615;
    memcpy(s.type_label, "ABCDEFGH", CARD_TYPE_LABEL_LENGTH);
    return s;
}

TEST(CardBootSector, EveryFieldAtItsOffsetLittleEndian)
{
    uint8_t raw[CARD_BOOT_READ];
    // 0xEE occurs in no field of the sample, so a byte still holding it was not written.
    memset(raw, 0xEE, sizeof raw);
    card_boot_sector_t s = sample();
    card_boot_encode(&s, raw);
    struct {
        size_t offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {11, {0x01, 0x02}},
        {13, {0x03}},
        {14, {0x04, 0x05}},
        {16, {0x06}},
        {17, {0x07, 0x08}},
        {19, {0x09, 0x0A}},
        {22, {0x0B, 0x0C}},
        {32, {0x0D, 0x0E, 0x0F, 0x10}},
        {36, {0x11, 0x12, 0x13, 0x14}},
        {48, {0x15, 0x16}},
        {82, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
    };
    // Marks the bytes the table covers; the loop after the comparison requires the rest to keep
    // the fill.
    std::vector<bool> written(sizeof raw, false);
    for (const auto &f : fields) {
        for (size_t i = 0; i < f.bytes.size(); i++) {
            EXPECT_EQ(raw[f.offset + i], f.bytes[i]) << "offset " << f.offset + i;
            written[f.offset + i] = true;
        }
    }
    for (size_t i = 0; i < sizeof raw; i++) {
        if (!written[i]) {
            EXPECT_EQ(raw[i], 0xEE) << "byte " << i << " belongs to no field";
        }
    }
    card_boot_sector_t back{};
    card_boot_decode(raw, &back);
    uint8_t again[CARD_BOOT_READ];
    // Needs the same fill as raw, since the encoder leaves the gaps alone and memcmp covers the
    // whole buffer.
    memset(again, 0xEE, sizeof again);
    card_boot_encode(&back, again);
    EXPECT_EQ(memcmp(again, raw, sizeof raw), 0) << "decode gives back every field";
}

TEST(CardBootSector, SixteenBitCountsWinUnlessZero)
{
    card_boot_sector_t s = sample();
    EXPECT_EQ(card_boot_total_sectors(&s), 0x0A09u);
    EXPECT_EQ(card_boot_sectors_per_fat(&s), 0x0C0Bu);
    // Only a zero hands over to the 32-bit fields, which held their values all along.
    s.total_sectors_16 = 0;
    s.sectors_per_fat_16 = 0;
    EXPECT_EQ(card_boot_total_sectors(&s), 0x100F0E0Du);
    EXPECT_EQ(card_boot_sectors_per_fat(&s), 0x14131211u);
}

TEST(CardBootSector, InfoSectorWordsAndTheirChecks)
{
    std::vector<uint8_t> sector(512, 0);
    card_info_encode(0x11223344, 0x55667788, sector.data());
    const uint8_t signature[] = {'O', 'V', 'a', 'M', 'O', 'V', 'A', 'M'};
    EXPECT_EQ(memcmp(sector.data() + 12, signature, sizeof signature), 0) << "stored last character first";
    // Low byte first: 0x11223344 puts 0x44 at 4 and again at 488, while 495 is the last byte of
    // the second copy of 0x55667788 and holds 0x55.
    EXPECT_EQ(sector[4], 0x44);
    EXPECT_EQ(sector[488], 0x44);
    EXPECT_EQ(sector[8], 0x88);
    EXPECT_EQ(sector[495], 0x55);
    EXPECT_TRUE(card_info_matches(sector.data(), sector.size()));
    EXPECT_FALSE(card_info_matches(sector.data(), CARD_INFO_CHECKED - 1)) << "too short";
    struct {
        const char *name;
        size_t offset;
    } damage[] = {{"free count copy", 4}, {"next free copy", 8}, {"first word", 12},
                  {"second word", 16},    {"free count", 488},   {"next free", 492}};
    for (const auto &d : damage) {
        // A fresh copy each round keeps the damage to a single spot.
        std::vector<uint8_t> changed = sector;
        // One flipped bit in one copy is enough: byte 4 turns from 0x44 to 0x45 and no longer
        // agrees with byte 488.
        changed[d.offset] ^= 0x01;
        EXPECT_FALSE(card_info_matches(changed.data(), changed.size())) << d.name;
    }
}

}  // namespace
