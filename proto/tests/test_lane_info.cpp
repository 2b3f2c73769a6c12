// The lane state record's byte image: every field at its offset, the
// histories' points in slot order, and a decode giving back what was encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "proto/lane_info.h"

namespace {

// Every int32 of the record gets a distinct value: its own offset + 1000.
lane_info_t numbered_record()
{
    lane_info_t info{};
    uint8_t image[LANE_INFO_SIZE];
    // Steps by whole int32, so LANE_INFO_SIZE must be a multiple of 4 for the image to be filled
    // exactly.
    for (size_t off = 0; off < LANE_INFO_SIZE; off += 4)
        wire_put_i32(image + off, static_cast<int32_t>(off + 1000));
    // Goes through lane_info_decode rather than setting members, so each member receives the
    // number of the offset the decoder read it from: lanes, at offset 4, becomes 1004.
    lane_info_decode(image, &info);
    return info;
}

// Checks the names, which the round trip below cannot: if decoder and encoder swapped the same two
// fields, the image would still come back unchanged.
TEST(LaneInfo, EveryNamedFieldAtItsOffset)
{
    const lane_info_t info = numbered_record();
    // The histories follow a pattern: next_slot, then five top points and five bottom points of 8
    // bytes each. For the left one, top[4].y is at 208 + 4 * 8 + 4 = 244 and bottom starts at 248.
    // The right one repeats this 84 bytes later, so its top[2].x is at 292 + 2 * 8 = 308.
    struct {
        const char *name;
        int32_t value;
        size_t offset;
    } const cases[] = {
        {"line_count", info.line_count, 0},
        {"lanes", info.lanes, 4},
        {"calib_state", info.calib_state, 8},
        {"calib left top x", info.calib_lines[0], 12},
        {"calib left bottom x", info.calib_lines[2], LANE_INFO_OFF_CALIB_LEFT_BOTTOM_X},
        {"calib right bottom x", info.calib_lines[6], LANE_INFO_OFF_CALIB_RIGHT_BOTTOM_X},
        {"calib right bottom y", info.calib_lines[7], 40},
        {"left_top_x", info.left_top_x, 44},
        {"left_top_y", info.left_top_y, 48},
        {"left_bottom_x", info.left_bottom_x, 52},
        {"left_bottom_y", info.left_bottom_y, 56},
        {"right_top_x", info.right_top_x, 60},
        {"right_top_y", info.right_top_y, 64},
        {"right_bottom_x", info.right_bottom_x, 68},
        {"right_bottom_y", info.right_bottom_y, 72},
        {"prev_left_x", info.prev_left_x, 76},
        {"prev_right_x", info.prev_right_x, 80},
        {"roi_top", info.roi_top, 84},
        {"roi_bottom", info.roi_bottom, 88},
        {"reserved 92", info.reserved_92, 92},
        {"locked", info.locked, 96},
        {"lock_holdoff", info.lock_holdoff, 100},
        {"reserved 104", info.reserved_104, 104},
        {"left_limit", info.left_limit, 108},
        {"right_limit", info.right_limit, 112},
        {"left_offset", info.left_offset, 116},
        {"right_offset", info.right_offset, 120},
        {"default_left_limit", info.default_left_limit, 124},
        {"default_right_limit", info.default_right_limit, 128},
        {"lock_left_bottom_x", info.lock_left_bottom_x, 132},
        {"lock_right_bottom_x", info.lock_right_bottom_x, 136},
        {"lock_left_top_x", info.lock_left_top_x, 140},
        {"lock_right_top_x", info.lock_right_top_x, 144},
        {"calib_left_x", info.calib_left_x, 148},
        {"calib_right_x", info.calib_right_x, 152},
        {"margin_sum", info.margin_sum, 156},
        {"left_margin", info.left_margin, 160},
        {"right_margin", info.right_margin, 164},
        {"left_candidates", info.left_candidates, 168},
        {"right_candidates", info.right_candidates, 172},
        {"left_points", info.left_points, 176},
        {"right_points", info.right_points, 180},
        {"center_x", info.center_x, 184},
        {"left_accepted", info.left_accepted, 188},
        {"left_rejected", info.left_rejected, 192},
        {"right_accepted", info.right_accepted, 196},
        {"right_rejected", info.right_rejected, 200},
        {"left next slot", info.left_history.next_slot, 204},
        {"left top 0 x", info.left_history.top[0].x, 208},
        {"left top 0 y", info.left_history.top[0].y, 212},
        {"left top 4 y", info.left_history.top[4].y, 244},
        {"left bottom 0 x", info.left_history.bottom[0].x, 248},
        {"left bottom 4 y", info.left_history.bottom[4].y, 284},
        {"right next slot", info.right_history.next_slot, 288},
        {"right top 2 x", info.right_history.top[2].x, 308},
        {"right bottom 0 x", info.right_history.bottom[0].x, 332},
        {"right bottom 4 y", info.right_history.bottom[4].y, 368},
    };
    // Offset 0 gives 1000, not 0, so a member the decoder left at its zero initial value fails.
    for (const auto &c : cases)
        EXPECT_EQ(c.value, static_cast<int32_t>(c.offset + 1000)) << c.name;
}

TEST(LaneInfo, EncodeWritesEveryWordOnceAndDecodesBack)
{
    const lane_info_t info = numbered_record();
    uint8_t image[LANE_INFO_SIZE];
    // Fills the image so a word the encoder skips reads as 0xEEEEEEEE, not as a leftover of the
    // expected number.
    memset(image, 0xEE, sizeof image);
    lane_info_encode(&info, image);
    std::set<int32_t> seen;
    for (size_t off = 0; off < LANE_INFO_SIZE; off += 4) {
        EXPECT_EQ(wire_get_i32(image + off), static_cast<int32_t>(off + 1000)) << "offset " << off;
        seen.insert(wire_get_i32(image + off));
    }
    // The set drops repeats, so its size equals the word count only when all words differ.
    EXPECT_EQ(seen.size(), LANE_INFO_SIZE / 4) << "no word written twice, none skipped";

    lane_info_t back{};
    lane_info_decode(image, &back);
    // Compares whole structs, so members missing from the table above, such as calib_lines[1], are
    // covered too.
    EXPECT_EQ(memcmp(&back, &info, sizeof info), 0);
    // 1000 is 0x3E8, so bytes 0 to 3 are E8 03 00 00.
    EXPECT_EQ(image[3], 0) << "little endian: high byte of 1000 last";
    EXPECT_EQ(image[0], 1000 & 0xFF);
}

}  // namespace
