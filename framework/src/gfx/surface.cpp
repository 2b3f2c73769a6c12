// Pixel operations of the software compositor.
#include "gfx/surface.h"

#include <algorithm>

// Clips, fills and stretches pixels for the compositor. The drawing functions first cut their
// target with the clip and the surface bounds through intersect(), then blend what remains with
// blendPixel(). An empty overlap has zero size, so their loops do not run and the unchecked pixel
// addressing stays inside the buffer.
MMSFBRectangle intersect(const MMSFBRectangle &a, const MMSFBRectangle &b)
{
    int x0 = std::max(a.x, b.x);
    int y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w);
    int y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0)
        return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

uint32_t blendPixel(uint32_t dst, uint32_t src)
{
    uint32_t sa = src >> 24;
    if (sa == 255)
        return src;
    if (sa == 0)
        return dst;
    uint32_t da = dst >> 24;
    uint32_t inv = 255 - sa;
    auto mix = [&](int shift) {
        uint32_t s = (src >> shift) & 0xff;
        uint32_t d = (dst >> shift) & 0xff;
        // Adding 127 rounds to nearest: source 255 at alpha 128 over 0 gives 32767 / 255 = 128.
        return ((s * sa + d * inv + 127) / 255) << shift;
    };
    // An opaque target stays opaque: with source alpha 128 this is 128 + 127 = 255.
    uint32_t a = sa + (da * inv + 127) / 255;
    return (a << 24) | mix(16) | mix(8) | mix(0);
}

void fillRect(Surface &s, const MMSFBRectangle &r, const MMSFBRectangle &clip, uint32_t argb)
{
    MMSFBRectangle c = intersect(intersect(r, clip), {0, 0, s.w, s.h});
    for (int y = c.y; y < c.y + c.h; ++y) {
        uint32_t *row = &s.px[size_t(y) * size_t(s.w)];
        for (int x = c.x; x < c.x + c.w; ++x)
            row[x] = blendPixel(row[x], argb);
    }
}

void drawImage(Surface &s, const MMSImage &img, const MMSFBRectangle &dst, const MMSFBRectangle &clip)
{
    if (img.w <= 0 || img.h <= 0 || dst.w <= 0 || dst.h <= 0)
        return;
    MMSFBRectangle c = intersect(intersect(dst, clip), {0, 0, s.w, s.h});
    for (int y = c.y; y < c.y + c.h; ++y) {
        // Measured from dst, not from the clipped area, so clipping does not shift the image. Two
        // source rows over four target rows give 0, 0, 1, 1.
        int sy = int((long long)(y - dst.y) * img.h / dst.h);
        const uint32_t *srow = &img.px[size_t(sy) * size_t(img.w)];
        uint32_t *row = &s.px[size_t(y) * size_t(s.w)];
        for (int x = c.x; x < c.x + c.w; ++x) {
            int sx = int((long long)(x - dst.x) * img.w / dst.w);
            row[x] = blendPixel(row[x], srow[sx]);
        }
    }
}
