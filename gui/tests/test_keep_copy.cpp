// The keep copy into a small Keep folder: room enough, a full folder with
// the question confirmed, declined or left to time out, a recording larger
// than the whole area, keeps and already kept recordings, foreign files
// that are never removed, and a card that refuses the write.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gui/player/keep_copy.h"
#include "gui/player/player_progress.h"
#include "gui_test_support.h"

namespace {

using guitest::read_host_file;
using guitest::write_host_file;
using Names = std::vector<std::string>;

// Runs KeepCopy on a folder filled to known sizes and checks the outcome, the question, the
// notices and the names left behind; a last test covers the player's bar widths and clock texts.
// The fixture's run() supplies the user's answer in advance through the KeepUi callbacks, which
// also note what was called. Capacities and file sizes are given in KB, so each case can be worked
// out by simple addition. Notes and folder contents persist between runs, so the table loops reset
// what they check.
constexpr uint64_t kKb = 1024;
constexpr const char *kPlayed = "/mnt/SD0/Event/20130102-030405_EVT_D2.avi";
// The name kPlayed gets in the Keep folder: EVT becomes KEP, while the time and the D2 ending
// stay.
constexpr const char *kKept = "20130102-030405_KEP_D2.avi";

class KeepCopyTest : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        for (const char *dir : {"/mnt/SD0/Event", "/mnt/SD0/Keep", "/sim"})
            ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
    }
    void file(const std::string &inside, uint64_t kb)
    {
        write_host_file(path(inside), std::string(kb * kKb, 'k'));
    }
    // The names come in the order ls sorts them, so the expected lists must be written in that
    // order too. Each line ends in a newline, which pop_back() removes.
    Names keepFolder()
    {
        Names names;
        std::string listing;
        FILE *ls = popen(("ls -1 '" + path("/mnt/SD0/Keep") + "'").c_str(), "r");
        char line[256];
        while (ls && fgets(line, sizeof line, ls)) {
            std::string name = line;
            name.pop_back();
            names.push_back(name);
        }
        if (ls)
            pclose(ls);
        return names;
    }
    // Every call builds a new KeepCopy, so nothing carries over inside it from one case to the
    // next. The flag and the notices do carry over: asked is only ever set to true here, and shown
    // only grows, so callers clear them first.
    KeepOutcome run(uint64_t capacityKb, KeepAnswer answer, const char *played = kPlayed)
    {
        KeepUi ui;
        ui.askFull = [this, answer] {
            asked = true;
            return answer;
        };
        ui.emptying = [this] { shown.push_back("emptying"); };
        ui.removing = [this] { shown.push_back("removing"); };
        KeepCopy keep("/mnt/SD0/Keep", capacityKb * kKb, ui);
        return keep.run(played);
    }
    bool asked = false;
    Names shown;
};

TEST_F(KeepCopyTest, KeepNames)
{
    EXPECT_EQ(KeepCopy::keepName("20130102-030405_EVT_D2.avi"), kKept);
    for (const char *tag : {"DRV", "MOT", "LAP", "CAM"})
        EXPECT_EQ(KeepCopy::keepName(std::string("20130102-030405_") + tag + "_P1.avi"),
                  "20130102-030405_KEP_P1.avi")
            << tag;
}

// Declining removes one keep only: 910 - 300 + 200 = 810 KB fits into 1000, so the keeps ending in
// 000003 and 000004 stay. Confirming removes all three even though one would do. The notes and the
// folder survive both answers, and the folder shows that a name starting like a keep is not enough
// to be removed.
TEST_F(KeepCopyTest, FullFolderAnswers)
{
    // Three keeps of 300 KB, a foreign file and a folder named like a keep
    // use 910 KB of 1000: a 200 KB recording does not fit.
    struct Case {
        const char *name;
        KeepAnswer answer;
        KeepOutcome outcome;
        Names left;
        Names shown;
    };
    const Names foreign = {"20130101-000000_KEP_D1.avi.d", "notes.txt"};
    const Case cases[] = {
        {"confirmed: every keep removed",
         KeepAnswer::Confirm,
         KeepOutcome::CopiedAfterEmptying,
         {"20130101-000001_KEP_D1.avi.d", kKept, "notes.txt"},
         {"emptying"}},
        {"declined: the oldest removed until it fits",
         KeepAnswer::Cancel,
         KeepOutcome::CopiedAfterRemoving,
         {"20130101-000001_KEP_D1.avi.d", "20130101-000003_KEP_D1.avi", "20130101-000004_KEP_P2.avi", kKept,
          "notes.txt"},
         {"removing"}},
        {"timed out: nothing removed",
         KeepAnswer::TimeOut,
         KeepOutcome::NotAnswered,
         {"20130101-000001_KEP_D1.avi.d", "20130101-000002_KEP_D1.avi", "20130101-000003_KEP_D1.avi",
          "20130101-000004_KEP_P2.avi", "notes.txt"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The wildcard stands outside the quotes so that the shell expands it. The removal must be
        // recursive, because the folder made by the previous case would otherwise make the mkdir
        // below fail.
        ASSERT_EQ(system(("rm -rf '" + path("/mnt/SD0/Keep") + "'/*").c_str()), 0);
        for (const char *keep :
             {"20130101-000002_KEP_D1.avi", "20130101-000003_KEP_D1.avi", "20130101-000004_KEP_P2.avi"})
            file(std::string("/mnt/SD0/Keep/") + keep, 300);
        file("/mnt/SD0/Keep/notes.txt", 10);
        ASSERT_EQ(mkdir(path("/mnt/SD0/Keep/20130101-000001_KEP_D1.avi.d").c_str(), 0755), 0);
        file(kPlayed, 200);
        asked = false;
        shown.clear();
        EXPECT_EQ(run(1000, c.answer), c.outcome);
        EXPECT_TRUE(asked);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(keepFolder(), c.left);
        // The whole content is compared, since a copy cut short would still have the right name.
        // Comparing inside EXPECT_TRUE keeps 200 KB of data out of a failure message.
        if (c.outcome != KeepOutcome::NotAnswered) {
            EXPECT_TRUE(read_host_file(path(std::string("/mnt/SD0/Keep/") + kKept)) ==
                        read_host_file(path(kPlayed)));
        }
    }
}

// The question is asked only where removing keeps might help. A 200 KB recording in an area of 150
// KB is turned down at once, whereas 900 KB of foreign data plus 200 KB exceeds 1000, so the user
// is asked and the copy then fails for want of keeps to remove. In the case kept before, 300 + 200
// KB would fit, so its outcome comes from the name and not from the space.
TEST_F(KeepCopyTest, RefusalsAndRoom)
{
    struct Case {
        const char *name;
        const char *played;
        Names before;  // keeps of 300 KB
        bool foreignBig;
        uint64_t capacityKb;
        KeepOutcome outcome;
        bool asks;
    };
    const Case cases[] = {
        {"room enough", kPlayed, {}, false, 1000, KeepOutcome::Copied, false},
        {"larger than the whole area", kPlayed, {}, false, 150, KeepOutcome::NoRoom, false},
        {"no keep area at all", kPlayed, {}, false, 0, KeepOutcome::NoRoom, false},
        {"a keep itself",
         "/mnt/SD0/Keep/20130101-000002_KEP_D1.avi",
         {"20130101-000002_KEP_D1.avi"},
         false,
         1000,
         KeepOutcome::Refused,
         false},
        {"kept before", kPlayed, {kKept}, false, 1000, KeepOutcome::AlreadyKept, false},
        {"only foreign files to remove", kPlayed, {}, true, 1000, KeepOutcome::NoRoom, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + path("/mnt/SD0/Keep") + "'/*").c_str()), 0);
        for (const std::string &keep : c.before)
            file("/mnt/SD0/Keep/" + keep, 300);
        if (c.foreignBig)
            file("/mnt/SD0/Keep/old-notes.bin", 900);
        file(kPlayed, 200);
        // Taken after the case's files are in place and before the copy, so any outcome but Copied
        // can be held to an unchanged folder.
        const Names before = keepFolder();
        asked = false;
        EXPECT_EQ(run(c.capacityKb, KeepAnswer::Cancel, c.played), c.outcome);
        EXPECT_EQ(asked, c.asks);
        if (c.outcome == KeepOutcome::Copied) {
            EXPECT_EQ(keepFolder(), Names{kKept});
        } else {
            EXPECT_EQ(keepFolder(), before);
        }
    }
}

TEST_F(KeepCopyTest, RefusedWriteLeavesNothing)
{
    // The folder is empty and 200 KB fits into 1000, so the space check passes and the failure can
    // only come from the write itself. The empty listing at the end shows that no partial copy
    // remains.
    file(kPlayed, 200);
    write_host_file(path("/sim/card.conf"), "full=1\n");
    guitest::Capture trace(2);
    EXPECT_EQ(run(1000, KeepAnswer::Confirm), KeepOutcome::Failed);
    EXPECT_NE(trace.text().find("Keep failed"), std::string::npos);
    EXPECT_EQ(keepFolder(), Names{});
}

TEST(PlayerProgress, BarAndTimes)
{
    struct Case {
        int percent;
        int width;
    };
    // A percentage below 0 gives the same width as 0, which is 4 and not nothing.
    for (const Case &c : {Case{-5, 4}, Case{0, 4}, Case{1, 6}, Case{50, 338}, Case{99, 670}})
        EXPECT_EQ(progress_bar_width(c.percent), c.width) << c.percent << " %";
    // Both sums put the ball 55 to the right of the bar's width: 4 + 55 = 59 and 670 + 55 = 725.
    EXPECT_EQ(progress_bar_width(0) + kBallOffsetX, 59);
    EXPECT_EQ(progress_bar_width(99) + kBallOffsetX, 725);

    struct Time {
        int32_t usPerFrame, frames;
        int percent;
        const char *all, *current;
    };
    // Seconds are rounded down: half of 125 s is 62.5, shown as 01:02. The last row multiplies
    // 33333 by 216000, which is 7199928000 microseconds or 7199 whole seconds, so the product
    // needs 64 bits. Minutes run on past 59, as there is no hours field.
    const Time times[] = {
        {40000, 3125, 50, "02:05", "01:02"},      // 125 s at 25 fps
        {33444, 1800, 0, "01:00", "00:00"},       // a minute at the writer's 30 fps
        {0, 1800, 50, "00:00", "00:00"},          // header not read
        {33333, 216000, 99, "119:59", "118:47"},  // two hours: past 2^31 microseconds
    };
    for (const Time &t : times) {
        EXPECT_EQ(clock_text(playing_seconds(t.usPerFrame, t.frames)), t.all) << t.all;
        EXPECT_EQ(clock_text(position_seconds(t.percent, t.usPerFrame, t.frames)), t.current) << t.all;
    }
}

}  // namespace
