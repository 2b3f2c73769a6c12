// The main menu end to end, headless: into the menu from the live view
// and back, with a picture of each screen; the recording after the visit
// still holds both cameras (the menu's rear-camera arming writes do not
// make the rear camera look unplugged).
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
    ASSERT_FALSE(HasFatalFailure());
    const std::string after = recordAndStop();
    EXPECT_NE(after.find("_D2"), std::string::npos) << after;
    EXPECT_EQ(
        run("ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 '" + after + "'"),
        "0\n1\n")
        << after;
}

}  // namespace
