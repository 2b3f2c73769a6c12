// Lane image analysis: chroma boost, blur, gradients and edge thinning inside
// the ROI spans, then the line finder.
#include "lanefind/lanefind.image.h"

#include "lanefind/lanefind.hough.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = LANE_IMAGE_WIDTH;
constexpr int H = LANE_IMAGE_HEIGHT;
constexpr int EDGE_MAGNITUDE = 50;  // a thin maximum above this is an edge
constexpr int SLOPE_FLAT = 423;     // |gy / gx| x 1024 up to about 22 degrees
constexpr int SLOPE_STEEP = 2472;   // up to about 68 degrees

// Rows [first, last) of the ROI, clipped so that a 3 x 3 window with its
// top-left corner on the row stays in the image.
struct rows_t {
    int first;
    int last;
};

rows_t window_rows(const lane_info_t &info)
{
    return {std::max(info.roi_top, 0), std::min(info.roi_bottom, H - 2)};
}

uint8_t *pixel_row(uint8_t *plane, int y) { return plane + static_cast<ptrdiff_t>(y) * W; }

void chroma_boost(lanefind_image_t *img, const lane_info_t &info)
{
    uint8_t *luma = img->frame;
    const uint8_t *cb = img->frame + LANE_PIXELS;
    const uint8_t *cr = cb + LANE_PIXELS / 4;
    const int last = std::min(info.roi_bottom, H);
    for (int y = std::max(info.roi_top, 0); y < last; ++y) {
        const int x_end = std::min(img->span[y].right, W);
        for (int x = std::max(img->span[y].left, 0); x < x_end; ++x) {
            const int c = (W / 2) * (y / 2) + x / 2;
            const int blue = cb[c] - 128, red = cr[c] - 128;
            // Stored in 8 bits: a strong colour wraps past white on purpose.
            if (blue > 0)
                luma[y * W + x] = static_cast<uint8_t>(luma[y * W + x] + 2 * blue);
            else if (red > 0)
                luma[y * W + x] = static_cast<uint8_t>(luma[y * W + x] + 2 * red);
        }
    }
}

void blur(lanefind_image_t *img, const lane_info_t &info)
{
    // The whole image, so that rows of an earlier, larger ROI never linger.
    std::memset(img->blurred, 0, sizeof img->blurred);
    const rows_t rows = window_rows(info);
    for (int y = rows.first; y < rows.last; ++y) {
        const uint8_t *t = pixel_row(img->frame, y);
        const uint8_t *m = t + W;
        const uint8_t *b = m + W;
        uint8_t *out = pixel_row(img->blurred, y + 1);
        const int x_end = std::min(img->span[y].right + 4, W - 2);
        for (int x = std::max(0, img->span[y].left - 4); x < x_end; ++x) {
            const int corners = t[x] + t[x + 2] + b[x] + b[x + 2];
            const int middles = t[x + 1] + m[x] + m[x + 2] + b[x + 1];
            // The weights sum to 16 but the divisor is 24: the blurred image
            // is darker than the picture, which the thresholds expect.
            out[x + 1] = static_cast<uint8_t>((corners + 2 * middles + 4 * m[x + 1]) / 24);
        }
    }
}

void gradients(lanefind_image_t *img, const lane_info_t &info)
{
    const rows_t rows = window_rows(info);
    for (int y = rows.first; y < rows.last; ++y) {
        const uint8_t *t = pixel_row(img->blurred, y);
        const uint8_t *m = t + W;
        const uint8_t *b = m + W;
        const int x_end = std::min(img->span[y].right, W - 2);
        for (int x = std::max(img->span[y].left, 0); x < x_end; ++x) {
            const int gx = (t[x + 2] + 2 * m[x + 2] + b[x + 2]) - (t[x] + 2 * m[x] + b[x]) - t[x] + m[x + 1];
            const int gy =
                (b[x] + 2 * b[x + 1] + b[x + 2]) - (t[x] + 2 * t[x + 1] + t[x + 2]) - t[x + 1] + m[x];
            const int at = (y + 1) * W + x + 1;
            img->gx[at] = gx;
            img->gy[at] = gy;
            img->magnitude[at] = std::abs(gx) + std::abs(gy);
        }
    }
}

// Non-maximum suppression across the gradient direction. Diagonal edges
// count only on the side of the ROI where a lane marking of that slant lies.
bool is_thin_maximum(const lanefind_image_t *img, int x, int y, int center_x)
{
    const int32_t *mag = img->magnitude;
    const int at = y * W + x;
    const int m = mag[at];
    const int gx = img->gx[at];
    const int t = gx == 0 ? 0 : img->gy[at] * 1024 / gx;
    const int abs_t = std::abs(t);
    if (t != 0 && abs_t <= SLOPE_FLAT)
        return m > mag[at - 1] && m > mag[at + 1];
    if (t > SLOPE_FLAT && t <= SLOPE_STEEP)
        return x <= center_x && m >= mag[at + W + 1] && m >= mag[at - W - 1];
    if (t < -SLOPE_FLAT && t >= -SLOPE_STEEP)
        return x >= center_x && m >= mag[at + W - 1] && m >= mag[at - W + 1];
    return m > mag[at - W] && m > mag[at + W];
}

void thin_edges(lanefind_image_t *img, const lane_info_t &info)
{
    std::memset(img->edge, 0, sizeof img->edge);
    const int last = std::min(info.roi_bottom, H - 1);
    for (int y = std::max(info.roi_top, 1); y < last; ++y) {
        const lane_span_t s = img->span[y];
        const int x_last = std::min(s.right - 5, W - 2);
        for (int x = std::max(std::min(s.left + 4, s.right - 4), 1); x <= x_last; ++x) {
            const int m = img->magnitude[y * W + x];
            if (m > EDGE_MAGNITUDE && is_thin_maximum(img, x, y, info.center_x))
                img->edge[y * W + x] = LANE_EDGE;
        }
    }
}

bool is_isolated(const uint8_t *edge, int at)
{
    return !edge[at - W - 1] && !edge[at - W] && !edge[at - W + 1] && !edge[at - 1] && !edge[at + 1] &&
           !edge[at + W - 1] && !edge[at + W] && !edge[at + W + 1];
}

void remove_isolated(lanefind_image_t *img, const lane_info_t &info)
{
    const rows_t rows = window_rows(info);
    for (int y = rows.first; y < rows.last; ++y) {
        const int x_end = std::min(img->span[y].right, W - 2);
        for (int x = std::max(img->span[y].left, 0); x < x_end; ++x) {
            const int at = (y + 1) * W + x + 1;
            if (img->edge[at] && is_isolated(img->edge, at))
                img->edge[at] = 0;
        }
    }
}

}  // namespace

int lanefind_analyse(lanefind_image_t *img, lane_info_t *info, const lanefind_mode_t &mode)
{
    chroma_boost(img, *info);
    blur(img, *info);
    gradients(img, *info);
    thin_edges(img, *info);
    remove_isolated(img, *info);
    return lanefind_find_lines(img, info, mode);
}

void lanefind_clear_work(lanefind_image_t *img, const lane_info_t &info)
{
    // Rows T..B: the gradients and the collected points reach row B.
    const int first = std::max(info.roi_top, 0);
    const int last = std::min(info.roi_bottom, H - 1);
    if (first <= last) {
        const size_t at = static_cast<size_t>(first) * W;
        const size_t count = static_cast<size_t>(last - first + 1) * W;
        std::memset(img->gx + at, 0, count * sizeof img->gx[0]);
        std::memset(img->gy + at, 0, count * sizeof img->gy[0]);
        std::memset(img->magnitude + at, 0, count * sizeof img->magnitude[0]);
        std::memset(img->mask + at, 0, count);
    }
    std::memset(img->accumulator, 0, sizeof img->accumulator);
    std::memset(img->lines, 0, sizeof img->lines);
}
