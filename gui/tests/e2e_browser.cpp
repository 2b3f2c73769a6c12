// The file browser end to end, headless: from the main menu's playback
// entry onto the recordings just made, playing one through the recorder,
// and the way back to the menu.
#include <filesystem>
#include <string>

#include "menu_walk.h"

namespace {

// Taps are repeated until the scene shows their effect, and each later check depends on the screen
// the previous step left open. The ASSERT macros therefore stop the walk's callback at the first
// step that fails, while EXPECT lets it go on.
TEST_F(MenuWalk, PlaybackListsTheRecordingsAndTheCloseReturnsToTheMenu)
{
    using std::chrono::seconds;
    startBoard();
    walk([&](const char *screen) {
        // The callback does its work on the main menu alone; a call for another screen returns at
        // once.
        if (std::string(screen) != "menu")
            return;
        ASSERT_TRUE(tapUntilShown("tap 500 165", "browser")) << "the menu's playback\n" << log();
        EXPECT_FALSE(shown("menu")) << "the browser hides the menu";
        const std::string files = widget(control("scene"), "files");
        // Checked first because an empty entry would also pass the "0/0" search below.
        EXPECT_NE(files, "");
        EXPECT_EQ(files.find("0/0"), std::string::npos) << "the Drive recordings are listed: " << files;
        const std::string picture = root + "/browser.png";
        // rfind with position 0 tests only the start of the reply, so text after "OK" is accepted.
        ASSERT_EQ(control("png " + picture).rfind("OK", 0), 0u);
        EXPECT_GT(std::filesystem::file_size(picture), 1000u);
        ASSERT_TRUE(tapUntilHidden("tap 66 436", "browser")) << "\"save\" closes the browser";
        // Both conditions must hold in the same poll: the browser being gone does not yet prove
        // that the menu is back.
        ASSERT_TRUE(waitFor([&] { return shown("menu") && !shown("browser"); }, seconds(10))) << log();
    });
}

TEST_F(MenuWalk, ARecordingTappedInTheBrowserPlaysAndBackReturnsToTheBrowser)
{
    using std::chrono::seconds;
    startBoard();
    walk([&](const char *screen) {
        if (std::string(screen) != "menu")
            return;
        ASSERT_TRUE(tapUntilShown("tap 500 165", "browser")) << "the menu's playback\n" << log();
        ASSERT_TRUE(tapUntilShown("tap 400 129", "player_body")) << "the first recording\n" << log();
        // Cuts a label's text out of its scene entry: the 8 skipped characters are "text":"
        // itself, so "text":"00:07" gives 00:07. An entry without that key gives an empty string.
        auto text = [&](const std::string &label) {
            const std::string entry = widget(control("scene"), label);
            const size_t at = entry.find("\"text\":\"");
            return at == std::string::npos ? std::string()
                                           : entry.substr(at + 8, entry.find('"', at + 8) - at - 8);
        };
        // The recorder's notices drive the labels: the clip's length, then
        // the position moving on.
        ASSERT_TRUE(waitFor([&] { return text("alltime") != "00:00"; }, seconds(20))) << log();
        // Sampled only after the length wait, as the baseline the position must differ from within
        // 20 s.
        const std::string first = text("currtime");
        EXPECT_TRUE(waitFor([&] { return text("currtime") != first; }, seconds(20)))
            << "the position stays at " << first;
        // The screens close in reverse order of opening: player, browser, menu.
        ASSERT_TRUE(tapUntilHidden("tap 48 435", "player_body")) << "\"back\" closes the player";
        ASSERT_TRUE(waitFor([&] { return shown("browser") && !shown("player_body"); }, seconds(10))) << log();
        ASSERT_TRUE(tapUntilHidden("tap 66 436", "browser")) << "\"save\" closes the browser";
        ASSERT_TRUE(waitFor([&] { return shown("menu") && !shown("browser"); }, seconds(10))) << log();
    });
}

}  // namespace
