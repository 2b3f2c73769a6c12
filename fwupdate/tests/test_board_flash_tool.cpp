// The flashing tool run through the board: argument vector, exit status
// and a missing tool, as the simulated board carries them out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "gui_test_support.h"
#include "sim/sim_programs.h"
#include "update/flash_tool.h"

namespace {

// Runs BoardFlashTool on a fresh device root and judges it by its return value and by the lines
// left in the board's journal. SetUp makes the folders first, because the tool's file goes into
// one of them, and then gives each update image the three bytes "abc". The tests change the
// simulated tool's settings or remove its file before they flash.
class BoardTool : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        for (const char *folder : {"/bin", "/sim"})
            ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0);
        guitest::write_host_file(path("/bin/pxl7740_fwup"), "tool\n");
        ASSERT_EQ(sim_flash_tool_set("image_ms", "10"), 0);
        for (const UpdateImage &image : UPDATE_IMAGES)
            guitest::write_host_file(path("/mnt/SD0/") + image.file, "abc");
    }
    std::string journal() { return guitest::read_host_file(path("/sim/journal.log")); }
};

TEST_F(BoardTool, ExitStatusOfEachImage)
{
    // The failure is set by target, and "bootloader" is the target of UPDATE_IMAGES[1]; the first
    // image therefore still ends with 0.
    ASSERT_EQ(sim_flash_tool_set("fail", "bootloader"), 0);
    BoardFlashTool tool;
    EXPECT_EQ(tool.flash(UPDATE_IMAGES[0]), 0);
    EXPECT_EQ(tool.flash(UPDATE_IMAGES[1]), 1);
    std::string log = journal();
    EXPECT_NE(log.find("flash: /bin/pxl7740_fwup -f /mnt/SD0/RZM7_FS.bin -t nand1"), std::string::npos)
        << log;
    // "abc": 3 bytes, FNV-1a 0x1a47e90b.
    EXPECT_NE(log.find("flash: nand1: image /mnt/SD0/RZM7_FS.bin, 3 bytes, fnv1a 1a47e90b"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("flash: bootloader: failed"), std::string::npos) << log;
}

// In a process of its own: closing is for good.
TEST_F(BoardTool, ClosingWaitsForTheImageBeingFlashedAndStartsNoOther)
{
    // The child can report only an exit code, so three conditions are folded into it. The journal
    // is read before the join: the "done" line must be there as soon as close_flashing returns,
    // not merely once the thread has ended. Starting status at -2 keeps a flash that never
    // reported from passing as 0.
    EXPECT_EXIT(
        {
            sim_flash_tool_set("image_ms", "600");
            BoardFlashTool tool;
            int status = -2;
            std::thread flashing([&] { status = tool.flash(UPDATE_IMAGES[1]); });
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            close_flashing();
            bool finished = journal().find("flash: bootloader: done") != std::string::npos;
            flashing.join();
            bool later = tool.flash(UPDATE_IMAGES[2]) == FLASH_NOT_STARTED;
            exit(finished && status == 0 && later ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BoardTool, AMissingToolIsNotStarted)
{
    ASSERT_EQ(unlink(path("/bin/pxl7740_fwup").c_str()), 0);
    BoardFlashTool tool;
    EXPECT_EQ(tool.flash(UPDATE_IMAGES[0]), FLASH_NOT_STARTED);
    // A journal without a flash line shows that the tool did not run at all, which the return
    // value alone would not prove.
    EXPECT_EQ(journal().find("flash: "), std::string::npos);
}

}  // namespace
