// Image cache reference counts, widgets keeping what they show, and the
// placeholder art's state colours.
#include "fw_env.h"
#include "gfx/surface.h"
#include "mms/mms.h"
#include "mms/mmstest.h"
#include "tools/placeholder_art.h"

#include <gtest/gtest.h>

// Follows pictures from file to use: the reference counts an image manager keeps for each path,
// the references widgets take from the root window's manager when a picture is set, and the pixels
// the placeholder generators write. A count belongs to a name and is separate from the life of the
// decoded image, which stays usable for whoever still holds it. The art tests write PNG files into
// the shared temporary tree, load them back and look at single pixels or count those that differ
// from a fill colour.
TEST(MMSImageManagerTest, ReferenceCounts)
{
    MMSImageManager im;
    const std::string n = "share/images/t/btn_n.png";
    auto a = im.getImage(n);
    auto b = im.getImage(n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "decoded once";
    EXPECT_EQ(im.getRefCount(n), 2);
    // Folder and file name given apart must reach the same entry as the joined path; the count
    // goes from 2 to 1.
    im.releaseImage("share/images/t", "btn_n.png");
    EXPECT_EQ(im.getRefCount(n), 1);
    im.releaseImage(n);
    EXPECT_EQ(im.getRefCount(n), 0);
    // At zero the entry leaves the cache, although a and b still hold the image.
    EXPECT_EQ(im.size(), 0u);
    im.releaseImage(n);  // one release too many is harmless
    EXPECT_EQ(im.getRefCount(n), 0);
    EXPECT_EQ(im.getImage("share/images/t/none.png"), nullptr);
    EXPECT_EQ(im.size(), 0u) << "a failed load takes no reference";
    EXPECT_NE(a->w, 0) << "a released image stays valid for its holders";
}

TEST(MMSImageManagerTest, WidgetSlotsTakeOneReferenceEachInTheRootWindowsCache)
{
    writeTreeFile("share/script/m_root.xml",
                  "<rootwindow name=\"m\"><button name=\"b\" w=\"100\" h=\"50\"/></rootwindow>");
    writeTreeFile("share/script/m_child.xml",
                  "<childwindow name=\"c\"><button name=\"cb\" w=\"10\" h=\"10\"/></childwindow>");
    MMSDialogManager dm;
    MMSWindow *root = dm.loadDialog("share/script/m_root.xml");
    MMSWindow *child = dm.loadChildDialog("share/script/m_child.xml");
    // The child window answers with this same manager, so counts for one name add up across both
    // windows.
    MMSImageManager *cache = root->getImageManager();
    EXPECT_EQ(child->getImageManager(), cache);
    const std::string n = "share/images/t/btn_n.png", p = "share/images/t/btn_p.png";
    MMSWidget *b = root->findWidget("b");
    b->setBgImageName(n);
    b->setSelBgImageName(n);
    b->setBgImageName_p(p);
    child->findWidget("cb")->setSelBgImageName_p(p);
    // n counts 2 for two slots of one widget; p counts 2 for one slot in each window.
    EXPECT_EQ(cache->getRefCount(n), 2);
    EXPECT_EQ(cache->getRefCount(p), 2);
    // Replacing a name takes a new reference and releases nothing: the
    // program releases what it replaced (twice for a name in two slots).
    b->setBgImageName(p);
    EXPECT_EQ(cache->getRefCount(n), 2);
    // The new reference for b's background takes p from 2 to 3, while n keeps the one of the
    // replaced slot.
    EXPECT_EQ(cache->getRefCount(p), 3);
    cache->releaseImage(n);
    cache->releaseImage(n);
    EXPECT_EQ(cache->getRefCount(n), 0);
    EXPECT_EQ(b->getSelBgImageName(), n) << "names stay; the widget keeps its picture";
    EXPECT_FALSE(b->setBgImageName("share/images/t/none.png")) << "a missing picture is reported";
}

TEST(PlaceholderArtTest, ButtonLooksShowTheirStateByToneAndUnknownTonesAreRefused)
{
    const struct {
        const char *name;
        uint32_t normal;
        uint32_t pressed;
    } cases[] = {{"blue", 0xff3a5f8au, 0xff9cc3eau},
                 {"green", 0xff2f7d3au, 0xff9be0a4u},
                 {"red", 0xffa0302cu, 0xfff0a09cu}};
    for (const auto &c : cases) {
        Tone tone = Tone::Grey;
        ASSERT_TRUE(toneByName(c.name, tone)) << c.name;
        const std::string base = std::string("share/images/t/tone_") + c.name;
        std::string err;
        ASSERT_TRUE(makeButtonImages(base, 60, 30, tone, "ON", err)) << err;
        MMSImage normal, pressed;
        ASSERT_TRUE(loadPng(base + "_n.png", normal, err)) << err;
        ASSERT_TRUE(loadPng(base + "_p.png", pressed, err)) << err;
        // Inside the 2-pixel frame, clear of the centred word.
        EXPECT_EQ(normal.px[3 * 60 + 3], c.normal) << c.name;
        // Index 3 * 60 + 3 = 183 is row 3, column 3 of a picture 60 pixels wide.
        EXPECT_EQ(pressed.px[3 * 60 + 3], 0xffe0a030u) << c.name << ": pressed is the same for every state";
    }
    Tone tone = Tone::Grey;
    EXPECT_FALSE(toneByName("purple", tone));
    // Names match by exact case: green is known, Green is not. A refused name must leave tone as
    // it was.
    EXPECT_FALSE(toneByName("Green", tone));
    EXPECT_EQ(tone, Tone::Grey);
}

namespace {

// Pixels of the image inside box that differ from the fill: the words.
int inkIn(const MMSImage &image, int x0, int y0, int x1, int y1, uint32_t fill)
{
    // The box is half open, so x1 and y1 lie outside it, and it must fit inside the image. Each
    // comparison adds 0 or 1; an empty box gives 0.
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ink += image.px[size_t(y) * size_t(image.w) + size_t(x)] != fill;
    return ink;
}

}  // namespace

TEST(PlaceholderArtTest, PanelsShowOnlyTheirCaptionsAndFieldsNoWord)
{
    // Must equal the colour makePanel fills with, otherwise the areas without words would count as
    // inked.
    constexpr uint32_t kPanelFill = 0xff2e3b4eu;
    const std::string panel = "share/images/t/panel.png";
    std::string err;
    ASSERT_TRUE(makePanel(panel, 300, 200, {{12, 10, "TOP ROW"}, {150, 150, "LOW"}}, err)) << err;
    MMSImage image;
    ASSERT_TRUE(loadPng(panel, image, err)) << err;
    // The boxes stay at least 4 pixels inside the 300 by 200 panel, so its edge is not taken for
    // ink. The two captions' boxes start at the positions given to makePanel.
    const struct {
        const char *name;
        int x0, y0, x1, y1;
        bool inked;
    } areas[] = {
        {"the first caption", 12, 10, 140, 36, true},
        {"the second caption", 150, 150, 296, 176, true},
        {"left of the second caption", 4, 150, 148, 176, false},
        {"the middle, where an icon writes its word", 4, 60, 296, 140, false},
    };
    for (const auto &a : areas)
        EXPECT_EQ(inkIn(image, a.x0, a.y0, a.x1, a.y1, kPanelFill) > 0, a.inked) << a.name;

    ASSERT_TRUE(makeFieldImages("share/images/t/field", 156, 80, Tone::Grey, err)) << err;
    for (const char *look : {"_n.png", "_p.png", "_d.png"}) {
        MMSImage field;
        ASSERT_TRUE(loadPng(std::string("share/images/t/field") + look, field, err)) << err;
        // The fill is taken from the picture itself, at row 3, column 3, so the check holds
        // whatever colour a look has. The box from 2,2 to 154,78 leaves out 2 pixels on each side
        // of the 156 by 80 picture.
        const uint32_t fill = field.px[3 * 156 + 3];
        EXPECT_EQ(inkIn(field, 2, 2, 154, 78, fill), 0) << look << ": a field shows no word";
    }
}
