// Text drawing: FreeType renders each glyph into an 8-bit coverage map
// that is blended in the label's colour.
#include "gfx/surface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace {

// Draws UTF-8 text with a single FreeType face shared by the process. fontOpen() has to succeed
// first; until then drawText() returns without drawing. drawText() sets the size, measures the
// string for alignment, then renders and blends glyph by glyph inside the clip. Pixel size and
// glyph slot are state of the face, so one mutex is held over the whole text.
struct Font {
    std::mutex mutex;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

Font &font()
{
    static Font &f = *new Font;  // never destroyed: threads use it until exit
    return f;
}

// Decodes one UTF-8 sequence; malformed bytes come out as U+FFFD.
uint32_t nextCodepoint(const std::string &s, size_t &i)
{
    unsigned char c = static_cast<unsigned char>(s[i++]);
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    // A continuation byte cannot start a sequence.
    if (c >= 0x80 && extra == 0)
        return 0xfffd;
    // The mask keeps the payload bits of the lead byte. For 0xc3 0xa9, extra is 1, the mask 0x1f
    // leaves 3, and the next byte adds 0x29: (3 << 6) | 0x29 = 0xe9.
    uint32_t cp = extra == 0 ? c : c & (0x3f >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so decoding resumes with it and one broken sequence
        // does not swallow the character after it.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80)
            return 0xfffd;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3f);
    }
    return cp;
}

// Uses the size currently set on the face, so FT_Set_Pixel_Sizes() must come first. Advances are
// in 1/64 pixel: 640 >> 6 gives 10.
int textWidth(FT_Face face, const std::string &text)
{
    int w = 0;
    for (size_t i = 0; i < text.size();) {
        if (FT_Load_Char(face, nextCodepoint(text, i), FT_LOAD_DEFAULT) == 0)
            w += int(face->glyph->advance.x >> 6);
    }
    return w;
}

// The clip must lie within the surface, as drawText() ensures, because pixels are addressed
// without a further check.
void blitGlyph(Surface &s, const FT_Bitmap &bm, int left, int top, const MMSFBRectangle &clip, uint32_t argb)
{
    uint32_t alpha = argb >> 24;
    for (unsigned int row = 0; row < bm.rows; ++row) {
        int y = top + int(row);
        if (y < clip.y || y >= clip.y + clip.h)
            continue;
        for (unsigned int col = 0; col < bm.width; ++col) {
            int x = left + int(col);
            if (x < clip.x || x >= clip.x + clip.w)
                continue;
            // Rows are pitch bytes apart, which can be more than the glyph's width.
            uint32_t cov = bm.buffer[row * unsigned(bm.pitch) + col];
            // Coverage scales the colour's own alpha: 128 of 255 with alpha 128 gives 64.
            uint32_t a = cov * alpha / 255;
            uint32_t &d = s.px[size_t(y) * size_t(s.w) + size_t(x)];
            d = blendPixel(d, (a << 24) | (argb & 0xffffff));
        }
    }
}

}  // namespace

bool fontOpen(const std::string &path, std::string &error)
{
    Font &f = font();
    std::lock_guard<std::mutex> lk(f.mutex);
    // The first face stays for good; a later call succeeds without looking at its path.
    if (f.face)
        return true;
    if (!f.lib && FT_Init_FreeType(&f.lib) != 0) {
        error = "cannot initialise FreeType";
        return false;
    }
    if (FT_New_Face(f.lib, path.c_str(), 0, &f.face) != 0) {
        f.face = nullptr;
        error = path + ": cannot open font";
        return false;
    }
    return true;
}

void drawText(Surface &s, const MMSFBRectangle &box, const MMSFBRectangle &clip, const std::string &text,
              int pixelSize, uint32_t argb, TextAlign align)
{
    Font &f = font();
    std::lock_guard<std::mutex> lk(f.mutex);
    if (!f.face || text.empty() || pixelSize <= 0)
        return;
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(pixelSize));
    MMSFBRectangle c = intersect(intersect(box, clip), {0, 0, s.w, s.h});
    int width = textWidth(f.face, text);
    // Text wider than its box starts left of it when centred: width 140 in a box of 100 gives
    // box.x - 20, and the clip trims both ends.
    int x = align == TEXT_LEFT    ? box.x
            : align == TEXT_RIGHT ? box.x + box.w - width
                                  : box.x + (box.w - width) / 2;
    int ascender = int(f.face->size->metrics.ascender >> 6);
    int height = int(f.face->size->metrics.height >> 6);
    // Centres the line height, then steps down to the baseline: box height 40, line height 24 and
    // ascender 18 give box.y + 8 + 18.
    int baseline = box.y + (box.h - height) / 2 + ascender;
    for (size_t i = 0; i < text.size();) {
        if (FT_Load_Char(f.face, nextCodepoint(text, i), FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot g = f.face->glyph;
        // Blit before the next load, which overwrites the glyph slot.
        blitGlyph(s, g->bitmap, x + g->bitmap_left, baseline - g->bitmap_top, c, argb);
        x += int(g->advance.x >> 6);
    }
}
