// The synthetic camera picture the simulated encoder compresses: moving
// colour bars, a box sweeping across, and the channel name, frame counter
// and time drawn in, so a decoded stream shows what it is.
#include <cstdio>
#include <cstring>

#include "vpu_sim.h"

namespace {

// Glyph size in font dots; the layout sums below add the gaps around it.
constexpr int GLYPH_W = 5;
constexpr int GLYPH_H = 7;

// One character: rows run top to bottom, and in each the bit 0x10 is the left dot and 0x01 the
// right one, as draw_text tests them.
struct glyph_t {
    char c;
    uint8_t rows[GLYPH_H];
};

// Holds only these characters, and the lookup is exact, so a lower-case letter leaves a gap in a
// label. The counter needs the F and the digits, the clock the digits and the colon.
constexpr glyph_t FONT[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
};

const glyph_t *find_glyph(char c)
{
    for (const glyph_t &g : FONT)
        if (g.c == c)
            return &g;
    return nullptr;  // drawn as a space
}

// Does no clipping: the rectangle must lie inside the plane, and w must not be negative because it
// is cast to size_t. The stride is in bytes, one per sample.
void fill_rect(uint8_t *plane, int stride, int x, int y, int w, int h, uint8_t value)
{
    for (int row = y; row < y + h; row++)
        memset(plane + static_cast<size_t>(row) * static_cast<size_t>(stride) + static_cast<size_t>(x), value,
               static_cast<size_t>(w));
}

// Borrowed I420 planes without row padding: the luma stride is width, the stride of u and v is
// width / 2.
struct picture_t {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    int width;
    int height;
};

// Dark text on a grey-white strip at (x, y); scale pixels per font dot.
void draw_text(const picture_t &p, int x, int y, int scale, const char *text)
{
    int len = static_cast<int>(strlen(text));
    // Each character takes its 5 dots plus a gap, with one more dot of margin on the left; the
    // height has a dot above and below. Nine characters at scale 2 give (9 * 6 + 1) * 2 = 110 by
    // 18 pixels.
    int strip_w = (len * (GLYPH_W + 1) + 1) * scale;
    int strip_h = (GLYPH_H + 2) * scale;
    // A label that does not fit is left out whole, since fill_rect would write past the row or the
    // plane.
    if (x + strip_w > p.width || y + strip_h > p.height)
        return;
    uint8_t *luma = p.y;
    int width = p.width;
    fill_rect(luma, width, x, y, strip_w, strip_h, 235);
    // Chroma 128 is neutral, so the strip hides the colour of the bars below it. The chroma planes
    // are half as wide and high, hence the halved coordinates.
    fill_rect(p.u, width / 2, x / 2, y / 2, strip_w / 2, strip_h / 2, 128);
    fill_rect(p.v, width / 2, x / 2, y / 2, strip_w / 2, strip_h / 2, 128);
    for (int i = 0; i < len; i++) {
        const glyph_t *g = find_glyph(text[i]);
        if (!g)
            continue;
        // The position comes from the index, so a skipped character still keeps its width. With x
        // = 4 and scale 2, character 2 starts at 4 + 13 * 2 = 30.
        int gx = x + (1 + i * (GLYPH_W + 1)) * scale;
        for (int r = 0; r < GLYPH_H; r++)
            for (int c = 0; c < GLYPH_W; c++)
                if (g->rows[r] & (0x10 >> c))
                    fill_rect(luma, width, gx + c * scale, y + (1 + r) * scale, scale, scale, 16);
    }
}

// Every row of a plane is the same bar pattern, so one row is built and
// copied down.
void fill_bars(uint8_t *plane, int width, int height, int shift, int levels, int base, int step)
{
    uint8_t *first = plane;
    // At least 1, as a plane narrower than 8 would otherwise divide by zero below.
    int bar = width / 8 > 0 ? width / 8 : 1;
    // With width 640 a bar is 80 wide; at shift 0, x = 100 falls in bar 1, which for the luma call
    // (base 16, step 26) gives 42.
    for (int x = 0; x < width; x++)
        first[x] = static_cast<uint8_t>(base + ((x + shift) / bar % levels) * step);
    for (int row = 1; row < height; row++)
        memcpy(plane + static_cast<size_t>(row) * static_cast<size_t>(width), first,
               static_cast<size_t>(width));
}

}  // namespace

void vpu_draw_test_scene(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, uint64_t frame)
{
    // Evaluated as (frame % width) * 4, so the bars move 4 pixels a frame and the shift stays
    // small however long the stream runs. At width 640 it falls back to 0 at frame 640, where 2560
    // would be four whole patterns, so no jump shows. The width must not be zero.
    int shift = static_cast<int>(frame % static_cast<uint64_t>(width) * 4);
    fill_bars(y, width, height, shift, 8, 16, 26);
    // Chroma shifts by half to keep pace with the luma. V runs two bars ahead of U and its level
    // falls from 200 to 80 while U climbs from 64 to 184, which varies the colours.
    fill_bars(u, width / 2, height / 2, shift / 2, 4, 64, 40);
    fill_bars(v, width / 2, height / 2, shift / 2 + width / 8, 4, 200, -40);
    int box = height / 6;
    // Keeps the modulo from dividing by zero. At 640x480 the box is 80 and the span 560, so it
    // moves 7 pixels a frame and starts again after 80 frames.
    int span = width - box > 1 ? width - box : 1;
    int bx = static_cast<int>(frame * 7 % static_cast<uint64_t>(span));
    // Luma only: the box keeps the colours of the bars under it.
    fill_rect(y, width, bx, height / 2 - box / 2, box, box, 235);
}

void vpu_draw_test_labels(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, int scale,
                          const char *name, uint64_t frame, const char *clock_text)
{
    // Room for the prefix, the 20 digits of the largest 64-bit number and the terminator; frame 12
    // reads "F 0000012".
    char counter[24];
    snprintf(counter, sizeof counter, "F %07llu", static_cast<unsigned long long>(frame));
    const picture_t picture{y, u, v, width, height};
    // Strips are 9 dots high and start 10 dots apart, which leaves one dot of scene between them.
    draw_text(picture, 2 * scale, 2 * scale, scale, name);
    draw_text(picture, 2 * scale, 12 * scale, scale, counter);
    draw_text(picture, 2 * scale, 22 * scale, scale, clock_text);
}

void vpu_draw_test_picture(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, const char *name,
                           uint64_t frame, const char *clock_text)
{
    // The scene covers the whole picture, so the labels must come after it. Their scale follows
    // the height: 480 gives 4, and anything below 240 gives 1.
    vpu_draw_test_scene(y, u, v, width, height, frame);
    vpu_draw_test_labels(y, u, v, width, height, height / 120 > 1 ? height / 120 : 1, name, frame,
                         clock_text);
}
