// Placeholder images: a framed plate with a word written on it.
#include "tools/placeholder_art.h"
#include "gfx/surface.h"

#include <algorithm>
#include <iterator>

namespace {

// Colours are 0xAARRGGBB; the leading ff makes them opaque.
constexpr uint32_t kIconFill = 0xff2e3b4eu;
constexpr uint32_t kIconFrame = 0xff8fa3b8u;
constexpr uint32_t kInk = 0xffffffffu;
constexpr int kCaptionSize = 18;

// A framed, filled surface of w x h; false (with the error) when the size
// or the font is not to be had.
bool framed(Surface &s, const std::string &path, int w, int h, uint32_t fill, uint32_t frame,
            std::string &error)
{
    // The frame takes 2 pixels on each side, so below 4 the inner rectangle would get a negative
    // size.
    if (w < 4 || h < 4 || w > 4096 || h > 4096) {
        error = path + ": size out of range";
        return false;
    }
    // The font is opened even for a plate without words, so a missing font fails every kind of
    // image.
    if (!fontOpen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", error))
        return false;
    s.resize(w, h);
    const MMSFBRectangle all{0, 0, w, h};
    // The frame colour covers the whole surface and the fill then goes over it: at 100 x 40 the
    // fill is 96 x 36 from (2, 2), leaving a 2-pixel border.
    fillRect(s, all, all, frame);
    fillRect(s, {2, 2, w - 4, h - 4}, all, fill);
    return true;
}

bool plate(const std::string &path, int w, int h, uint32_t fill, uint32_t frame, uint32_t ink,
           const std::string &label, std::string &error)
{
    Surface s;
    if (!framed(s, path, w, h, fill, frame, error))
        return false;
    const MMSFBRectangle all{0, 0, w, h};
    // The text size is a third of the height, held between 8 and 20: h = 12 gives 8, h = 45 gives
    // 15, h = 90 gives 20.
    if (!label.empty())
        drawText(s, {4, 2, w - 8, h - 4}, all, label, std::max(8, std::min(h / 3, 20)), ink, TEXT_CENTER);
    return savePng(path, s.px.data(), w, h, error);
}

// Cuts the folder before looking for the dot, so a dot in a folder name does no harm: "a.b/ok.png"
// gives "ok". Only the last extension goes.
std::string baseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Normal fill of each tone, in Tone's order; every pressed look is amber.
const struct {
    const char *name;
    uint32_t fill;
} kTones[] = {
    {"blue", 0xff3a5f8au},
    {"green", 0xff2f7d3au},
    {"red", 0xffa0302cu},
    {"grey", 0xff5a5a5au},
};

}  // namespace

// Leaves tone untouched when nothing matches; readTone() relies on this to keep its blue default.
bool toneByName(const std::string &name, Tone &tone)
{
    for (size_t i = 0; i < std::size(kTones); ++i)
        if (name == kTones[i].name) {
            // The row number becomes the enum value, and threeLooks() uses it to index the table
            // again, so both lists must keep the same order.
            tone = Tone(i);
            return true;
        }
    return false;
}

namespace {

bool threeLooks(const std::string &base, int w, int h, Tone tone, const std::string &text, std::string &error)
{
    // Stops at the first failure; images already written stay on disk.
    return plate(base + "_n.png", w, h, kTones[size_t(tone)].fill, 0xffd0d8e0u, 0xffffffffu, text, error) &&
           plate(base + "_p.png", w, h, 0xffe0a030u, 0xffffffffu, 0xff202020u, text, error) &&
           plate(base + "_d.png", w, h, 0xff505050u, 0xff808080u, 0xff9a9a9au, text, error);
}

}  // namespace

bool makeButtonImages(const std::string &base, int w, int h, Tone tone, const std::string &label,
                      std::string &error)
{
    // The default word comes from the base, before _n, _p or _d is added, so all three looks show
    // the same text.
    return threeLooks(base, w, h, tone, label.empty() ? baseName(base) : label, error);
}

bool makeFieldImages(const std::string &base, int w, int h, Tone tone, std::string &error)
{
    // Goes past makeButtonImages(), which would replace an empty label with the file's name.
    return threeLooks(base, w, h, tone, "", error);
}

bool makeIcon(const std::string &path, int w, int h, const std::string &label, std::string &error)
{
    return plate(path, w, h, kIconFill, kIconFrame, kInk, label.empty() ? baseName(path) : label, error);
}

bool makePanel(const std::string &path, int w, int h, const std::vector<Caption> &captions,
               std::string &error)
{
    Surface s;
    if (!framed(s, path, w, h, kIconFill, kIconFrame, error))
        return false;
    const MMSFBRectangle all{0, 0, w, h};
    // The box ends 4 pixels before the right edge: x = 10 on a width of 200 leaves 186. Later
    // captions are drawn over earlier ones.
    for (const Caption &c : captions)
        drawText(s, {c.x, c.y, w - c.x - 4, kCaptionSize + 8}, all, c.text, kCaptionSize, kInk, TEXT_LEFT);
    return savePng(path, s.px.data(), w, h, error);
}
