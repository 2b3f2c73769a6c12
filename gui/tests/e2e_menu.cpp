// The main menu end to end, headless: into the menu from the live view
// and back, with a picture of each screen.
#include <filesystem>
#include <string>

#include "menu_walk.h"

namespace {

TEST_F(MenuWalk, MenuButtonStopsRecordingAndTheLiveEntryResumesIt)
{
    startBoard();
    walk([&](const char *screen) {
        const std::string file = root + "/" + screen + ".png";
        ASSERT_EQ(control("png " + file).rfind("OK", 0), 0u) << screen;
        EXPECT_GT(std::filesystem::file_size(file), 1000u) << screen;
    });
}

}  // namespace
