// Dialog and theme loading: a good file builds the windows and widgets it
// names; every bad file throws the right MMSError with its place.
#include "fw_env.h"
#include "mms/mms.h"

#include <gtest/gtest.h>

namespace {

// Writes dialog, theme and language files into the test tree, loads them through the managers and
// checks the windows, widgets and texts that result. Each dialog test has its own dialog manager,
// so loaded windows do not carry over from one to the next. The theme manager and translator
// belong to the shared window manager, so what a test sets there outlives it. This root dialog
// holds one widget for each loading rule checked below, and its numbers return in the expected
// rectangles.
const char *kRoot = R"(<rootwindow name="main" bgcolor="#000000">
  <button name="ok" x="10" y="20" w="100" h="50" bgimage="share/images/t/btn_n.png" bgimage_p="share/images/t/btn_p.png"/>
  <widget name="panel" x="200" y="100" w="300" h="200">
    <label name="caption" x="5" y="6" w="100" h="20" text="HELLO" fontsize="12" align="left"/>
  </widget>
  <image name="pic" x="0" y="400" w="32" h="32" image="share/images/t/icon.png"/>
  <menu name="list" x="500" y="0" w="200" h="120" itemheight="40">
    <template name="row"><label name="prefix" w="100" h="40"/><image name="type" x="100" w="40" h="40"/></template>
  </menu>
  <menu name="bare" w="10" h="10"/>
</rootwindow>)";

// Shared by the test that loads it under a root window and the one that has no root to put it
// under.
const char *kChild =
    R"(<childwindow name="sub" x="100" y="50" w="400" h="300" bgcolor="#ff0000"><button name="b" w="40" h="40"/></childwindow>)";

}  // namespace

// Checks the whole path from file to window: defaults, widget lookup by name, positions, menu
// items made from a template, and a child window under the root.
TEST(MMSDialogManagerTest, GoodFilesBuildWindowsAndWidgets)
{
    writeTreeFile("share/script/d_root.xml", kRoot);
    writeTreeFile("share/script/d_child.xml", kChild);
    MMSDialogManager dm;
    MMSWindow *root = dm.loadDialog("share/script/d_root.xml");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getType(), MMSWINDOWTYPE_ROOTWINDOW);
    EXPECT_EQ(root->getGeometry(), (MMSFBRectangle{0, 0, 800, 480}))
        << "a root window fills the screen by default";
    EXPECT_FALSE(root->isShown()) << "dialogs load hidden";

    MMSWidget *ok = root->findWidget("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getType(), MMSWIDGETTYPE_BUTTON);
    EXPECT_EQ(ok->getGeometry(), (MMSFBRectangle{10, 20, 100, 50}));
    EXPECT_EQ(ok->getBgImageName(), "share/images/t/btn_n.png");
    EXPECT_EQ(ok->getBgImageName_p(), "share/images/t/btn_p.png");
    auto *caption = dynamic_cast<MMSLabelWidget *>(root->findWidget("caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getText(), "HELLO");
    // The panel stands at (200, 100) and the label at (5, 6) inside it, which gives (205, 106).
    EXPECT_EQ(caption->getGeometry(), (MMSFBRectangle{205, 106, 100, 20}))
        << "window-relative through its parent";
    EXPECT_EQ(root->findWidget("nothere"), nullptr);

    auto *list = dynamic_cast<MMSMenuWidget *>(root->findWidget("list"));
    ASSERT_NE(list, nullptr);
    // Looked up before newItem is called; a template counted as an item would be found here and
    // would shift the item numbers.
    EXPECT_EQ(list->findWidget("prefix"), nullptr) << "the template is not an item";
    MMSWidget *item0 = list->newItem();
    MMSWidget *item1 = list->newItem();
    EXPECT_EQ(list->getSize(), 2u);
    // Items stack downwards by itemheight: the second starts at y 0 + 1*40 = 40 and takes the
    // menu's width of 200.
    EXPECT_EQ(item1->getGeometry(), (MMSFBRectangle{500, 40, 200, 40}));
    ASSERT_NE(item1->findWidget("type"), nullptr);
    // Every item gets its own copies of the template's widgets, so the same name can be looked up
    // within each item.
    EXPECT_NE(item0->findWidget("type"), item1->findWidget("type"));
    // The image is 100 to the right inside its item, so x is 500 + 100 = 600 and y is the item's
    // 40.
    EXPECT_EQ(dynamic_cast<MMSImageWidget *>(item1->findWidget("type"))->getGeometry(),
              (MMSFBRectangle{600, 40, 40, 40}));
    // This menu has no template, so there is nothing to build an item from.
    EXPECT_THROW(dynamic_cast<MMSMenuWidget *>(root->findWidget("bare"))->newItem(), MMSWidgetError);

    // The same manager must be used, as the child is hung under the root dialog it loaded before.
    MMSWindow *child = dm.loadChildDialog("share/script/d_child.xml");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getType(), MMSWINDOWTYPE_CHILDWINDOW);
    EXPECT_EQ(child->getParent(), root);
    EXPECT_EQ(child->getWidth(), "400px");
    EXPECT_TRUE(child->setWidth("123px"));
    EXPECT_EQ(child->getWidth(), "123px");
    EXPECT_EQ(child->getGeometry().w, 123);
    // Text without a number is refused.
    EXPECT_FALSE(child->setWidth("wide"));
    // The child's destructor takes it off the parent's list, so the root will not delete it a
    // second time.
    delete child;  // the program may delete a child window it loaded
}

// Feeds in one faulty file per case and looks for the matching part of the message. Some cases
// also check the place: the unknown slider stands on the second line, hence ":2:".
TEST(MMSDialogManagerTest, BadFilesThrowDialogErrors)
{
    struct Case {
        const char *name;
        const char *xml;  // null: file missing
        const char *message;
    } cases[] = {
        {"missing", nullptr, "file not found"},
        {"not_xml", "<rootwindow name=\"a\">", "d_bad_not_xml.xml:"},
        {"unknown_element", "<rootwindow name=\"a\">\n<slider name=\"s\"/></rootwindow>",
         ":2: unknown element <slider>"},
        {"unknown_attribute", "<rootwindow name=\"a\"><button name=\"b\" colour=\"#fff\"/></rootwindow>",
         "unknown attribute 'colour' on <button>"},
        {"bad_colour", "<rootwindow name=\"a\" bgcolor=\"red\"/>", "bad colour 'red'"},
        {"bad_number", "<rootwindow name=\"a\"><label name=\"l\" x=\"ten\"/></rootwindow>",
         "bad number 'ten'"},
        {"duplicate_name", "<rootwindow name=\"a\"><label name=\"l\"/><button name=\"l\"/></rootwindow>",
         "widget name 'l' used twice"},
        {"missing_image",
         "<rootwindow name=\"a\"><button name=\"b\" bgimage=\"share/images/none.png\"/></rootwindow>",
         "cannot load image 'share/images/none.png'"},
        {"child_as_root", "<childwindow name=\"c\"/>", "cannot be loaded as a root dialog"},
        {"no_name", "<rootwindow/>", "a window needs a name"},
        {"label_children",
         "<rootwindow name=\"a\"><label name=\"l\"><button name=\"b\"/></label></rootwindow>",
         "<label> has no child elements"},
        {"duration_on_root", "<rootwindow name=\"a\" duration=\"3\"/>", "duration is only for <popupwindow>"},
        {"unknown_class", "<rootwindow name=\"a\"><label name=\"l\" class=\"nosuchclass\"/></rootwindow>",
         "unknown theme class 'nosuchclass'"},
        {"stray_text", "<rootwindow name=\"a\">hello</rootwindow>", "unexpected text"},
    };
    for (const Case &c : cases) {
        // The case name becomes part of the file name, and the not_xml case looks for that name in
        // its message, so the two must be changed together.
        std::string path = std::string("share/script/d_bad_") + c.name + ".xml";
        // Without text nothing is written, so the path must not exist in the tree.
        if (c.xml)
            writeTreeFile(path, c.xml);
        // A new manager for each case, so the check for a null window below shows that the failed
        // load left nothing behind.
        MMSDialogManager dm;
        try {
            dm.loadDialog(path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const MMSDialogManagerError &e) {
            // Only this error type is caught; another exception would leave the loop and fail the
            // test.
            EXPECT_NE(e.getMessage().find(c.message), std::string::npos) << c.name << ": " << e.getMessage();
        }
        EXPECT_EQ(dm.getWindow(), nullptr) << c.name;
    }
}

// Writes the child file itself so that it does not depend on another test having run first; the
// manager has loaded no root, which is the error wanted.
TEST(MMSDialogManagerTest, ChildDialogNeedsARootWindow)
{
    writeTreeFile("share/script/d_child.xml", kChild);
    MMSDialogManager dm;
    EXPECT_THROW(dm.loadChildDialog("share/script/d_child.xml"), MMSDialogManagerError);
}

// The popup must close itself after one second, asking onBeforeHide once on the way, and must stay
// open once the duration is 0.
TEST(MMSDialogManagerTest, PopupDialogHidesAfterItsDuration)
{
    writeTreeFile("share/script/d_popup.xml",
                  "<popupwindow name=\"pop\" x=\"100\" y=\"100\" w=\"200\" h=\"100\" duration=\"1\"/>");
    MMSDialogManager dm;
    MMSWindow *pop = dm.loadDialog("share/script/d_popup.xml");
    ASSERT_EQ(pop->getType(), MMSWINDOWTYPE_POPUPWINDOW);
    // Atomic because the slots count on the timer's thread while this thread reads.
    std::atomic<int> beforeHide{0}, hidden{0};
    pop->onBeforeHide.connect([&](MMSWindow *, bool) {
        ++beforeHide;
        return true;
    });
    pop->onHide.connect([&](MMSWindow *, bool) { ++hidden; });
    pop->show();
    EXPECT_TRUE(pop->isShown());
    // Waits for onHide, not for the popup to vanish: hide clears the shown state before it emits
    // onHide, so the next check cannot come too early. The limit of 3000 ms leaves room for a slow
    // machine.
    ASSERT_TRUE(eventually([&] { return hidden == 1; }, 3000)) << "hidden by its own timer";
    EXPECT_FALSE(pop->isShown());
    EXPECT_EQ(beforeHide.load(), 1);
    // The cast holds because the window's type was asserted above. The duration is set before
    // show, since that is when it is read.
    static_cast<MMSPopupWindow *>(pop)->setDuration(0);
    pop->show();
    // Longer than the former duration of one second, so a timer still running from the first show
    // would have hidden the popup by now.
    msleep(1300);
    EXPECT_TRUE(pop->isShown()) << "duration 0 keeps it shown";
}

// The class supplies the text, font size, width 300 and height 40; the label's own h of 44
// replaces the height, giving 300 by 44.
TEST(MMSThemeTest, ThemeClassesPresetAttributes)
{
    writeTreeFile("share/themes/T1/theme.xml", "<theme name=\"T1\"><class name=\"title\" fontsize=\"30\" "
                                               "text=\"FROM_THEME\" w=\"300\" h=\"40\"/></theme>");
    writeTreeFile("share/script/d_themed.xml",
                  "<rootwindow name=\"a\"><label name=\"l\" class=\"title\" h=\"44\"/></rootwindow>");
    MMSThemeManager *tm = getWindowManager()->getThemeManager();
    // Has to come before the load, because a class name that the theme does not know makes
    // loadDialog throw.
    tm->setTheme("T1");
    MMSDialogManager dm;
    MMSWindow *w = dm.loadDialog("share/script/d_themed.xml");
    auto *l = dynamic_cast<MMSLabelWidget *>(w->findWidget("l"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getText(), "FROM_THEME");
    EXPECT_EQ(l->getStyle().fontSize, 30);
    EXPECT_EQ(l->getGeometry(), (MMSFBRectangle{0, 0, 300, 44})) << "the element's own attributes win";

    EXPECT_THROW(tm->setTheme("NoSuchTheme"), MMSThemeManagerError);
    writeTreeFile("share/themes/Bad/theme.xml", "<theme><class name=\"x\" wobble=\"1\"/></theme>");
    EXPECT_THROW(tm->setTheme("Bad"), MMSThemeManagerError);
    // Neither the missing theme nor the faulty one may replace T1, so programs can go on drawing
    // after a failed switch.
    EXPECT_EQ(tm->getTheme()->getName(), "T1") << "a failed load keeps the current theme";
    tm->setTheme("T1");
}

// The language number picks the file, 7 reading share/language/7.xml, and a key without an entry
// comes back as it is.
TEST(MMSTranslatorTest, TargetLanguageTexts)
{
    writeTreeFile("share/language/7.xml", "<language><text key=\"HELLO\" value=\"Hallo\"/></language>");
    MMSTranslator *tr = getWindowManager()->getTranslator();
    tr->setTargetLang(7);
    EXPECT_EQ(tr->getTargetLang(), 7);
    EXPECT_EQ(tr->translate("HELLO"), "Hallo");
    EXPECT_EQ(tr->translate("OTHER"), "OTHER");
    // The text loaded for 7 must not linger, so "HELLO" is itself again.
    tr->setTargetLang(8);  // no file: texts pass unchanged
    EXPECT_EQ(tr->translate("HELLO"), "HELLO");
}
