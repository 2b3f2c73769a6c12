// The file browser end to end, headless: from the main menu's playback
// entry onto the recordings just made, and its close back to the menu.
#include <filesystem>
#include <string>

#include "menu_walk.h"

namespace {

TEST_F(MenuWalk, PlaybackListsTheRecordingsAndTheCloseReturnsToTheMenu)
{
    using std::chrono::seconds;
    startBoard();
    walk([&](const char *screen) {
        if (std::string(screen) != "menu")
            return;
        for (int attempt = 0; attempt < 5 && !shown("browser"); ++attempt) {
            ASSERT_EQ(control("tap 500 165").rfind("OK", 0), 0u);  // "playback"
            waitFor([&] { return shown("browser"); }, seconds(10));
        }
        ASSERT_TRUE(shown("browser")) << log();
        EXPECT_FALSE(shown("menu")) << "the browser hides the menu";
        const std::string files = widget(control("scene"), "files");
        EXPECT_NE(files, "");
        EXPECT_EQ(files.find("0/0"), std::string::npos) << "the Drive recordings are listed: " << files;
        const std::string picture = root + "/browser.png";
        ASSERT_EQ(control("png " + picture).rfind("OK", 0), 0u);
        EXPECT_GT(std::filesystem::file_size(picture), 1000u);
        for (int attempt = 0; attempt < 5 && shown("browser"); ++attempt) {
            ASSERT_EQ(control("tap 66 436").rfind("OK", 0), 0u);  // "save": close
            waitFor([&] { return !shown("browser"); }, seconds(10));
        }
        ASSERT_TRUE(waitFor([&] { return shown("menu") && !shown("browser"); }, seconds(10))) << log();
    });
}

}  // namespace
