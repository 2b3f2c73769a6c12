// The OSD line: its text, its drawing with the 16 x 16 font and the hand
// over to the front capture stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/encoder.overlay.h"
#include "hal/velko/tests/capture_fixture.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

namespace {

// Follows the on-screen line from formatted text to pixels in the recorded picture. The text comes
// from a shared memory image, a fixed time and a speed; drawing places font glyphs side by side in
// a strip with a luma and a chroma part; the last test renders a line, hands it to the capture
// stream and burns it into a frame. Expected pixels are worked out from the font table itself, so
// the tests check placement and bit order and not the shapes of the letters.
struct tm at(int year, int mon, int day, int h, int m, int s)
{
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so March 2014 is stored as 114 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// The buffer starts as zeros, so a text shorter than its field is terminated. strnlen keeps a
// longer one from running past the field.
std::vector<uint8_t> shm_with(const char *text, int32_t speed)
{
    std::vector<uint8_t> shm(OSD_SHM_SIZE, 0);
    wire_put(shm.data() + OSD_SHM_OFF_SPEED, speed);
    memcpy(shm.data() + OSD_SHM_OFF_TEXT, text, strnlen(text, OSD_SHM_TEXT_SIZE));
    return shm;
}

TEST(OverlayLine, TextByFixState)
{
    const struct tm now = at(2014, 3, 15, 9, 5, 7);
    // The stored speed starts at 41. With a fix, 63.9 is cut to 63, printed and stored; without
    // one the 88.0 is ignored, dashes are printed and 41 stays.
    struct {
        const char *name, *text;
        int fixed;
        double speed;
        const char *line;
        int32_t stored;
    } cases[] = {
        {"fix", "DRIVE", 1, 63.9, "  DRIVE   2014/03/15   09:05:07    63km/h   RZM7", 63},
        {"no fix keeps the speed", "DRIVE", 0, 88.0, "  DRIVE   2014/03/15   09:05:07    ---km/h   RZM7", 41},
        {"empty text", "", 1, 120.0, "     2014/03/15   09:05:07   120km/h   RZM7", 120},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> shm = shm_with(c.text, 41);
        char line[OVERLAY_TEXT_SIZE];
        overlay_format_line(line, sizeof line, shm.data(), &now, c.fixed, c.speed);
        EXPECT_STREQ(line, c.line) << c.name;
        // The speed is read back from the first bytes of the segment.
        EXPECT_EQ(static_cast<int32_t>(wire_get_u32(shm.data())), c.stored) << c.name;
    }
}

TEST(OverlayLine, SharedTextIsBoundedAndTerminated)
{
    std::vector<uint8_t> shm(OSD_SHM_SIZE, 'A');  // no terminator anywhere
    char text[OSD_SHM_TEXT_SIZE];
    overlay_read_text(shm.data(), text);
    // The buffer's last byte goes to the terminator, which the source does not have.
    EXPECT_EQ(strlen(text), 31u);
    const struct tm now = at(2014, 3, 15, 9, 5, 7);
    char line[OVERLAY_TEXT_SIZE];
    // The longest line without a fix: 75 characters, 1200 pixels.
    EXPECT_EQ(overlay_format_line(line, sizeof line, shm.data(), &now, 0, 0), 75);
    // A null segment counts as empty text, and the formatter must then also leave out storing the
    // speed.
    overlay_read_text(nullptr, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(overlay_format_line(line, sizeof line, nullptr, &now, 1, 5), 43);
}

// Compares one 16 x 16 cell of the strip with a font entry. A set bit must be 255, and a clear bit
// must be anything else.
bool glyph_at(const uint8_t *strip, int slot, int index)
{
    for (int row = 0; row < OVERLAY_GLYPH; row++) {
        // A glyph row is two bytes, high byte first, and the top bit is the leftmost pixel.
        const unsigned bits = (kOverlayFont[index][2 * row] << 8) | kOverlayFont[index][2 * row + 1];
        for (int col = 0; col < OVERLAY_GLYPH; col++) {
            const bool want = index >= 0 && (bits & (0x8000u >> col));
            if ((strip[row * OVERLAY_WIDTH + slot * OVERLAY_GLYPH + col] == 255) != want)
                return false;
        }
    }
    return true;
}

TEST(OverlayLine, GlyphsDrawnWithTheFontAndTheLowercaseSlots)
{
    // Digits, signs and capitals sit at their code minus 32, so '0' is 48 - 32 = 16. The four
    // small letters borrow the places of other characters: h would be 72 but uses 32, the place of
    // '@'.
    struct {
        char c;
        int slot;
    } cases[] = {{'0', '0' - 32}, {'/', '/' - 32}, {'R', 'R' - 32}, {'h', 32},
                 {'k', 30},       {'m', 31},       {'u', 63}};
    // Filled with 0x55, so pixels that the drawing leaves alone would show up in the black and
    // neutral areas.
    std::vector<uint8_t> strip(OVERLAY_STRIP_SIZE, 0x55);
    const char text[] = "0/Rhkmu";
    EXPECT_EQ(overlay_draw_line(strip.data(), text), 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(overlay_glyph_index(cases[i].c), cases[i].slot) << cases[i].c;
        EXPECT_TRUE(glyph_at(strip.data(), i, cases[i].slot)) << cases[i].c;
    }
    // Rows 16-29 stay black, chroma neutral.
    for (size_t i = 16 * OVERLAY_WIDTH; i < OVERLAY_Y_SIZE; i++)
        ASSERT_EQ(strip[i], 0) << i;
    for (size_t i = OVERLAY_Y_SIZE; i < OVERLAY_STRIP_SIZE; i++)
        ASSERT_EQ(strip[i], 128) << i;
}

TEST(OverlayLine, OutsideTheFontIsASpaceAndTheStripLimitHolds)
{
    std::vector<uint8_t> strip(OVERLAY_STRIP_SIZE);
    // The cast byte can be negative where char is signed, and it must not become a font index.
    // Characters without a glyph still take a cell, hence the count of 5.
    const char odd[] = {'a', '~', static_cast<char>(0xC3), '\t', 'Z', 0};
    EXPECT_EQ(overlay_draw_line(strip.data(), odd), 5);
    for (int slot = 0; slot < 4; slot++)
        EXPECT_TRUE(glyph_at(strip.data(), slot, 0)) << slot;
    EXPECT_TRUE(glyph_at(strip.data(), 4, 'Z' - 32));
    // 20 characters more than fit: drawing stops at the limit and returns the number drawn.
    std::string longer(OVERLAY_MAX_GLYPHS + 20, '8');
    EXPECT_EQ(overlay_draw_line(strip.data(), longer.c_str()), OVERLAY_MAX_GLYPHS);
}

TEST(OverlayLine, RowsByResolutionAndRawToG)
{
    // The strip starts 40 rows above the picture's bottom: 720 - 40, 1080 - 40 and, for index 2
    // with PAL, 576 - 40. An unknown index gives -1.
    EXPECT_EQ(overlay_strip_row(1, 0), 680);
    EXPECT_EQ(overlay_strip_row(0, 0), 1040);
    EXPECT_EQ(overlay_strip_row(2, 1), 536);
    EXPECT_EQ(overlay_strip_row(9, 0), -1);
    EXPECT_DOUBLE_EQ(gsensor_raw_to_g(1024), 0.0);
    // 1024 is rest and 512 counts make one g: (1536 - 1024) / 512 = 1.
    EXPECT_DOUBLE_EQ(gsensor_raw_to_g(1536), 1.0);
    EXPECT_DOUBLE_EQ(gsensor_raw_to_g(512), -1.0);
}

class OverlayToCapture : public CaptureRoot {
protected:
    void SetUp() override
    {
        CaptureRoot::SetUp();
        // The device info is global, so it is copied before the test changes it and written back
        // in TearDown.
        saved = *get_device_info();
        config_set_default();
        get_device_info()->front.enable = 1;
        // Resolution 1 is 1280 x 720, which places the strip at row 680.
        get_system_config()->Camera[0].Record.nResol = 1;
        get_system_config()->System.bPAL = 0;
        init_720p();
    }

    void TearDown() override
    {
        *get_device_info() = saved;
        CaptureRoot::TearDown();
    }

    device_info_t saved{};
};

TEST_F(OverlayToCapture, LineIsBurntIntoTheFrontPicture)
{
    std::vector<uint8_t> draw(OVERLAY_STRIP_SIZE), out(OVERLAY_STRIP_SIZE);
    const struct tm now = at(2014, 3, 15, 9, 5, 7);
    overlay_render_once(draw.data(), out.data(), &now);
    EXPECT_EQ(sim_capture_requests(), (std::vector<std::string>{"video0 overlay3 1 60,680 1280x30"}));
    // A planar 4:2:0 frame: full-size luma, then two chroma planes of a quarter each. The value 16
    // marks pixels that nobody has drawn on.
    std::vector<uint8_t> frame(1280 * 720 * 3 / 2, 16);
    uint8_t *y = frame.data(), *u = y + 1280 * 720, *v = u + 1280 * 720 / 4;
    sim_capture_burn_overlay(0, y, u, v, 1280, 720);
    // "  " then the empty text and "   ": the date's first digit is glyph 5.
    int lit = 0;
    for (int row = 0; row < OVERLAY_GLYPH; row++)
        for (int col = 0; col < OVERLAY_GLYPH; col++) {
            const unsigned bits =
                (kOverlayFont['2' - 32][2 * row] << 8) | kOverlayFont['2' - 32][2 * row + 1];
            // The strip begins at column 60, so the sixth cell starts at 60 + 5 * 16 = 140.
            const uint8_t px = y[(680 + row) * 1280 + 60 + 5 * OVERLAY_GLYPH + col];
            EXPECT_EQ(px, (bits & (0x8000u >> col)) ? 255 : 0) << row << "," << col;
            lit += px == 255;
        }
    // Without this an empty glyph would match an empty picture and the loop would prove nothing.
    EXPECT_GT(lit, 10);
    EXPECT_EQ(y[679 * 1280 + 100], 16);  // above the strip untouched

    // Forgets the first request, so an empty list below means that the second render sent none:
    // resolution 12 has no place for the strip.
    clear();
    get_system_config()->Camera[0].Record.nResol = 12;
    overlay_render_once(draw.data(), out.data(), &now);
    EXPECT_TRUE(sim_capture_requests().empty());
}

}  // namespace
