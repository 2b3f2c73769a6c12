// The flash sequence and what a run leaves on the card.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gui_test_support.h"
#include "update/flash_sequence.h"
#include "update/update_end.h"
#include "update/update_files.h"

namespace {

// Tests the two halves of a run on a simulated card: flashing the images, and what is kept,
// removed and logged at the end. ScriptedTool stands where the flashing tool would, noting each
// call and returning the next status of its script. FlashOutcome joins the halves:
// flash_update_images returns it with the failure and the image concerned, and
// finish_update_on_card takes it to settle the files and the log.
class ScriptedTool : public FlashTool {
public:
    explicit ScriptedTool(std::vector<int> results) : results_(std::move(results)) {}
    int flash(const UpdateImage &image) override
    {
        calls.push_back(std::string(image.file) + " " + image.target);
        // The call is already in the list, so the first one has size 1 and takes result 0. Calls
        // beyond the script succeed, and an unexpected one shows up in the compared list of calls.
        return calls.size() <= results_.size() ? results_[calls.size() - 1] : 0;
    }
    std::vector<std::string> calls;

private:
    std::vector<int> results_;
};

class UpdateOnCard : public guitest::DeviceRoot {
protected:
    // The content is never empty, because an image of no bytes is a failure of its own.
    void putFiles(const std::vector<std::string> &names)
    {
        for (const std::string &name : names)
            guitest::write_host_file(path("/mnt/SD0/" + name), "image " + name);
    }
    bool onCard(const std::string &name) { return access(path("/mnt/SD0/" + name).c_str(), F_OK) == 0; }
    // The text of the one log file of the run ("" when none).
    std::string log()
    {
        std::string listing = path("/mnt/SD0/SYSLOG");
        std::string text;
        // All the files are joined, so a second log would make the text differ from what a test
        // expects.
        for (const auto &name : guitest_list(listing))
            text += guitest::read_host_file(listing + "/" + name);
        return text;
    }
    static std::vector<std::string> guitest_list(const std::string &folder)
    {
        std::vector<std::string> names;
        // opendir gives null for a folder that does not exist, and the list then stays empty.
        if (DIR *dir = opendir(folder.c_str())) {
            while (dirent *entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
    const std::vector<std::string> all = {"RZM7_UPDATE.bin", "RZM7_FS.bin", "RZM7_LOADER.bin", "RZM7_OS.bin"};
};

TEST(UpdateImages, FlashingOrderAndTargets)
{
    ASSERT_EQ(UPDATE_IMAGE_COUNT, 3);
    // The order is part of the contract: the other tests pick images by index, for example
    // UPDATE_IMAGES[1] for the boot loader.
    EXPECT_STREQ(UPDATE_IMAGES[0].file, "RZM7_FS.bin");
    EXPECT_STREQ(UPDATE_IMAGES[0].target, "nand1");
    EXPECT_STREQ(UPDATE_IMAGES[1].file, "RZM7_LOADER.bin");
    EXPECT_STREQ(UPDATE_IMAGES[1].target, "bootloader");
    EXPECT_STREQ(UPDATE_IMAGES[2].file, "RZM7_OS.bin");
    EXPECT_STREQ(UPDATE_IMAGES[2].target, "mtd");
    tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 stand for January 2026. Every part
    // of the file name is padded with zeros, giving 20260102_030405.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    EXPECT_EQ(update_log_path(local), "/mnt/SD0/SYSLOG/20260102_030405.SYSLOG");
}

TEST_F(UpdateOnCard, FlashSequenceStopsAtTheFirstFailure)
{
    const std::string fs = "RZM7_FS.bin nand1", loader = "RZM7_LOADER.bin bootloader", os = "RZM7_OS.bin mtd";
    // All the images are checked before the tool is first called. That is why a missing or empty
    // last image leaves the list of calls empty, while a tool failure on the second image shows
    // two calls and no third.
    struct Case {
        const char *name;
        std::vector<std::string> files;
        std::vector<int> results;
        std::vector<std::string> calls;
        // Statuses 1 and 137 both give ToolFailed, with the number in the log line. A result of -1
        // gives ToolNotStarted, with a text of its own and no number.
        FlashFailure failure;
        const char *failedImage;
        std::string logLine;
        const char *emptied = nullptr;  // put on the card with no bytes
    } cases[] = {
        {"all good", all, {0, 0, 0}, {fs, loader, os}, FlashFailure::None, nullptr, "Update Complete \r\n"},
        {"second fails",
         all,
         {0, 1, 0},
         {fs, loader},
         FlashFailure::ToolFailed,
         "RZM7_LOADER.bin",
         "Update Failed RZM7_LOADER.bin -t bootloader: status 1 \r\n"},
        {"tool killed",
         all,
         {137},
         {fs},
         FlashFailure::ToolFailed,
         "RZM7_FS.bin",
         "Update Failed RZM7_FS.bin -t nand1: status 137 \r\n"},
        {"tool missing",
         all,
         {-1},
         {fs},
         FlashFailure::ToolNotStarted,
         "RZM7_FS.bin",
         "Update Failed RZM7_FS.bin -t nand1: flashing tool not started \r\n"},
        {"last image missing: nothing flashed",
         {"RZM7_UPDATE.bin", "RZM7_FS.bin", "RZM7_LOADER.bin"},
         {},
         {},
         FlashFailure::ImageMissing,
         "RZM7_OS.bin",
         "Update Failed RZM7_OS.bin -t mtd: image missing \r\n"},
        {"boot loader empty: nothing flashed",
         all,
         {},
         {},
         FlashFailure::ImageEmpty,
         "RZM7_LOADER.bin",
         "Update Failed RZM7_LOADER.bin -t bootloader: image empty \r\n",
         "RZM7_LOADER.bin"},
        {"last image empty: nothing flashed",
         all,
         {},
         {},
         FlashFailure::ImageEmpty,
         "RZM7_OS.bin",
         "Update Failed RZM7_OS.bin -t mtd: image empty \r\n",
         "RZM7_OS.bin"},
    };
    for (const Case &c : cases) {
        // Files from the case before would hide a missing image, so the full set is removed, not
        // just the files this case uses.
        for (const std::string &name : all)
            unlink(path("/mnt/SD0/" + name).c_str());
        putFiles(c.files);
        // This comes after putFiles, so that it replaces the image's content with nothing.
        if (c.emptied)
            guitest::write_host_file(path("/mnt/SD0/") + c.emptied, "");
        ScriptedTool tool(c.results);
        FlashOutcome outcome = flash_update_images(tool);
        EXPECT_EQ(tool.calls, c.calls) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        // A complete run names no image; EXPECT_STREQ accepts two null pointers as equal.
        EXPECT_STREQ(outcome.image ? outcome.image->file : nullptr, c.failedImage) << c.name;
        EXPECT_EQ(outcome.logLine(), c.logLine) << c.name;
    }
}

TEST_F(UpdateOnCard, AnImageThatIsAFolderCountsAsMissing)
{
    putFiles({"RZM7_UPDATE.bin", "RZM7_FS.bin", "RZM7_OS.bin"});
    // A folder passes a plain check that the name exists, so the sequence has to look at what kind
    // of entry it is.
    ASSERT_EQ(mkdir(path("/mnt/SD0/RZM7_LOADER.bin").c_str(), 0755), 0);
    ScriptedTool tool({});
    EXPECT_EQ(flash_update_images(tool).failure, FlashFailure::ImageMissing);
    EXPECT_TRUE(tool.calls.empty());
}

TEST_F(UpdateOnCard, EndOfRunKeepsOrRemovesExactlyTheUpdateFiles)
{
    // The fields are the failure, the image and the tool's status, from which the log gets
    // "RZM7_LOADER.bin -t bootloader: status 1".
    FlashOutcome failed{FlashFailure::ToolFailed, &UPDATE_IMAGES[1], 1};
    // The update files go only after a complete run without nodelete. A failed run keeps them too,
    // but only nodelete leaves the NODELETE.cfg mark. The log holds the outcome's line and one
    // more newline.
    struct Case {
        const char *name;
        FlashOutcome outcome;
        bool nodelete;
        bool filesKept;
        bool mark;
        std::string log;
    } cases[] = {
        {"complete", {}, false, false, false, "Update Complete \r\n\n"},
        {"complete, nodelete", {}, true, true, true, "Update Complete \r\n\n"},
        {"failed", failed, false, true, false,
         "Update Failed RZM7_LOADER.bin -t bootloader: status 1 \r\n\n"},
    };
    for (const Case &c : cases) {
        // The logs and the mark of the last case must go as well, since log() joins every file it
        // finds. The star stands outside the quotes so that the shell expands it.
        system(("rm -rf '" + path("/mnt/SD0") + "'/*").c_str());
        // Names that only look like update files are never touched.
        putFiles(all);
        putFiles({"RZM7_OTHER.bin", "rzm7_fs.bin", "Drive"});
        finish_update_on_card(c.outcome, c.nodelete);
        for (const std::string &name : all)
            EXPECT_EQ(onCard(name), c.filesKept) << c.name << ": " << name;
        for (const char *name : {"RZM7_OTHER.bin", "rzm7_fs.bin", "Drive"})
            EXPECT_TRUE(onCard(name)) << c.name << ": " << name;
        EXPECT_EQ(onCard("NODELETE.cfg"), c.mark) << c.name;
        EXPECT_EQ(log(), c.log) << c.name;
    }
}

TEST_F(UpdateOnCard, ALogThatCannotBeMadeIsReported)
{
    // A file where the log folder should be.
    guitest::write_host_file(path("/mnt/SD0/SYSLOG"), "");
    // Descriptor 1 is standard output; the capture has to start before the call whose message it
    // collects.
    guitest::Capture out(1);
    EXPECT_FALSE(write_update_log("Update Complete \r\n"));
    std::string text = out.text();
    EXPECT_NE(text.find("/mnt/SD0/SYSLOG"), std::string::npos) << text;
    // The message for a log that was made must not appear beside the failure.
    EXPECT_EQ(text.find("Create Complete Log"), std::string::npos) << text;
}

}  // namespace
