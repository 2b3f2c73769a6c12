// The clock screen on its own dialog over the simulated board's clock:
// the labels from the board's time, the selection, the zone steps with
// the clock's shift, the hardware clock, the NAND record and the message
// to the recorder; date and time steps; a stored zone out of the table;
// leaving by the time-out; a busy flag left set.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "gui/display_menu/menu_time_zone_ctrl.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "platform/platform.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "proto/wire.h"
#include "screen_env.h"
#include "tapped_screen.h"
#include "system/services/environment.h"
#include "nand/nand_records.h"

namespace {

using screentest::eventually;
using Sent = std::vector<std::pair<int, int>>;

// Gives the live record, so a zone written through it before showScreen(true) is the one the
// screen opens with.
TinyStorage &tiny() { return *Environment::getTinyStorage(); }

// 2026-06-15 10:20:30 on the board (the process runs in UTC).
constexpr time_t kBoardTime = 1781518830;

// Reaches the inherited busy flag, so a test can put the screen in the state of an action that
// began and did not finish.
class Clock : public MenuTimeZoneCtrl {
public:
    void leaveBusy() { busy = true; }
};

// Runs the clock screen against a board clock the tests set themselves. Labels are read from the
// open window, and effects are read from the journal, the NAND file and the recorder's messages.
class ClockTest : public screentest::TappedScreenTest {
protected:
    // The folders and the NAND file are made under path(), so the base fixture has to be set up
    // first.
    void SetUp() override
    {
        TappedScreenTest::SetUp();
        // The labels are compared with fixed texts, so local time has to equal UTC whatever the
        // host's zone. tzset makes the C library take up the changed TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
        // The raw NAND partition the stored zone is copied into.
        ASSERT_EQ(system(("truncate -s 96M " + path("/dev/ndda1")).c_str()), 0);
        const struct timespec board = {kBoardTime, 0};
        ASSERT_EQ(plat_set_wall_clock(&board), 0);
        // Zone 81 is inside the table, so opening the screen has nothing to correct. Tests that
        // need another zone set it before they show the screen.
        tiny().timeZone = 81;
    }
    // Needs an open window, since getWindow() is used unchecked. A missing widget, or one that is
    // not a label, gives an empty text, so the comparison fails instead of the test crashing.
    std::string label(ScreenCtrl &screen, const char *name)
    {
        auto *widget = dynamic_cast<MMSLabelWidget *>(screen.getWindow()->findWidget(name));
        return widget ? widget->getText() : "";
    }
    static long boardTime() { return long(plat_time(nullptr)); }
    // Counts over the whole journal of the test, so the number grows from step to step. A caller
    // compares it with an earlier count or with the total it expects by then.
    size_t hardwareClockWrites()
    {
        return guitest::journal_lines(root, "shell: /sbin/hwclock -wu -> 0").size();
    }
    // The zone word of the TinyStorage record in the NAND partition.
    int32_t storedZone()
    {
        // Truncate fills the file with zero bytes, so the word reads as 0 until a record is
        // written. A failed seek or a short read gives -1, which is no index in the table.
        std::ifstream nand(path("/dev/ndda1"), std::ios::binary);
        uint8_t word[4] = {};
        nand.seekg(TINY_STORAGE_OFFSET + 12);
        return nand.read(reinterpret_cast<char *>(word), sizeof word) ? wire_get_i32(word) : -1;
    }
};

// Opening alone must not change anything stored. The test then lets the label follow a moved
// clock, and last checks which taps move the selection.
TEST_F(ClockTest, OpensOnTheYearWithTheBoardsTimeAndTicks)
{
    Clock clock;
    clock.showScreen(true);
    ASSERT_NE(clock.getWindow(), nullptr);
    MMSWidget *year = clock.getWindow()->findWidget("year");
    EXPECT_EQ(clock.getSelectedField(), year);
    EXPECT_TRUE(year->isPressed());
    EXPECT_EQ(label(clock, "year_label"), "2026");
    EXPECT_EQ(label(clock, "month_label"), "06");
    EXPECT_EQ(label(clock, "day_label"), "15");
    EXPECT_EQ(label(clock, "afternoon_label"), "AM");
    EXPECT_EQ(label(clock, "hour_label"), "10");
    EXPECT_EQ(label(clock, "utc_label"), "UTC_TIMEZONE_081_STR");
    // The start is 10:20:30, so moving the clock on by 120 seconds takes the minute from 20 to 22.
    // Comparing with the remembered text proves that the open screen reads the clock again without
    // a tap.
    const std::string minute = label(clock, "minute_label");
    const struct timespec later = {kBoardTime + 120, 0};
    ASSERT_EQ(plat_set_wall_clock(&later), 0);
    EXPECT_TRUE(eventually([&] { return label(clock, "minute_label") != minute; }, 3000))
        << "ticks each second";
    EXPECT_TRUE(sentToRecorder().empty()) << "the stored zone is in the table: nothing changes";
    EXPECT_EQ(hardwareClockWrites(), 0u);

    tapOn(clock, "afternoon");
    EXPECT_EQ(clock.getSelectedField(), year) << "\"afternoon\" is never selected";
    // The selection is exclusive: taking "minute" must also release "year", which was pressed from
    // the opening.
    tapOn(clock, "minute");
    EXPECT_EQ(clock.getSelectedField(), clock.getWindow()->findWidget("minute"));
    EXPECT_FALSE(year->isPressed());
    clock.showScreen(false);
}

// A zone step moves the clock by the difference between the two offsets. From 81 to 80 that is
// -3600 seconds, and from 0 round to 96 it is 43200 + 39600 = 82800 seconds, or 23 hours. Zones 32
// and 31 share an offset, so the clock stays, yet the record, the message and the hardware clock
// write are still expected.
TEST_F(ClockTest, ZoneStepsShiftTheClockStoreAndTellTheRecorder)
{
    const struct {
        const char *name;
        int from;
        const char *button;
        int to;
        long shift;
    } cases[] = {
        {"up from 81: back an hour", 81, "up", 80, -3600},
        {"down from 80", 80, "down", 81, 3600},
        {"up from 0 wraps", 0, "up", 96, 43200 + 39600},
        {"down from 96 wraps", 96, "down", 0, -43200 - 39600},
        {"within one offset", 32, "up", 31, 0},
    };
    // One screen serves all the cases, so each opening has to take the zone from the record again
    // and not keep the one from the case before.
    Clock clock;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tiny().timeZone = c.from;
        clock.showScreen(true);
        ASSERT_NE(clock.getWindow(), nullptr);
        // The step buttons act on the selected field, and the screen opens on the year. Without
        // this tap "up" would change the year.
        tapOn(clock, "utc");
        // Both values are taken right before the step, so what the opening or an earlier case did
        // is not counted.
        const size_t writes = hardwareClockWrites();
        const long before = boardTime();
        tapOn(clock, c.button);
        // The clock runs on between the two readings, hence the two seconds of tolerance.
        EXPECT_NEAR(double(boardTime() - before), double(c.shift), 2.0);
        EXPECT_EQ(tiny().timeZone, c.to);
        EXPECT_EQ(clock.getZone(), c.to);
        // The wrap to 0 would also match an unwritten partition, but the case before it has left
        // 96 there, so a missing write still shows.
        EXPECT_EQ(storedZone(), c.to) << "in the NAND record";
        EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_TIMEZONE, c.to}}));
        EXPECT_EQ(hardwareClockWrites(), writes + 1);
        char key[32];
        snprintf(key, sizeof key, "UTC_TIMEZONE_%03d_STR", c.to);
        EXPECT_EQ(label(clock, "utc_label"), key);
        clock.showScreen(false);
        // Puts the start time back, so that shifts of up to 23 hours do not add up over the cases.
        const struct timespec board = {kBoardTime, 0};
        ASSERT_EQ(plat_set_wall_clock(&board), 0);
    }
}

// The last valid index is 96, so 97 is the first value past the table, -5 lies below it and 100000
// far above. Such a value has no offset, so the zone is replaced by 81 and the time is left alone.
TEST_F(ClockTest, AStoredZoneOutsideTheTableBecomesTheDefaultWithoutMovingTheClock)
{
    for (int stored : {97, -5, 100000}) {
        SCOPED_TRACE(stored);
        tiny().timeZone = stored;
        Clock clock;
        // Read before the opening, because the replacement takes place while the screen opens.
        const long before = boardTime();
        clock.showScreen(true);
        ASSERT_NE(clock.getWindow(), nullptr);
        EXPECT_NEAR(double(boardTime() - before), 0.0, 2.0) << "no offset to shift from";
        EXPECT_EQ(tiny().timeZone, 81);
        EXPECT_EQ(storedZone(), 81);
        EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_TIMEZONE, 81}}));
        EXPECT_EQ(label(clock, "utc_label"), "UTC_TIMEZONE_081_STR");
        clock.showScreen(false);
    }
}

// Date and time steps set the clock at once; "home" sends the zone and
// writes the hardware clock; leaving by the time-out writes it too.
TEST_F(ClockTest, DateStepsSetTheClockAndTheHardwareClockFollowsOnHomeOrTimeOut)
{
    // The counts below depend on the order of the passes: "home" takes the hardware clock writes
    // from 0 to 1, then the time-out takes them from 1 to 2.
    Clock clock;
    for (bool byTimeOut : {false, true}) {
        SCOPED_TRACE(byTimeOut ? "time-out" : "home");
        const struct timespec board = {kBoardTime, 0};
        // Both passes start from the same time, so the labels and the expected time hold for each.
        ASSERT_EQ(plat_set_wall_clock(&board), 0);
        clock.showScreen(true);
        ASSERT_NE(clock.getWindow(), nullptr);
        tapOn(clock, "up");  // the year
        EXPECT_EQ(label(clock, "year_label"), "2027");
        tapOn(clock, "minute");
        tapOn(clock, "down");
        tapOn(clock, "down");
        EXPECT_EQ(label(clock, "minute_label"), "18");
        // No 29 February lies between June 2026 and June 2027, so the year step is 365 days, and
        // two minute steps take off 120 seconds. The start at second 30 leaves time for the taps
        // before the minute label would move by itself.
        const long expected = kBoardTime + 365 * 86400 - 120;
        EXPECT_NEAR(double(boardTime()), double(expected), 3.0) << "each step sets the clock";
        EXPECT_EQ(hardwareClockWrites(), byTimeOut ? 1u : 0u) << "not written by a step";
        if (byTimeOut) {
            // Calls the time-out handler directly instead of waiting for it. This way out writes
            // the hardware clock but sends no zone, unlike "home".
            clock.runTimeOutEvent();
            EXPECT_EQ(sentToRecorder(), Sent{});
        } else {
            EXPECT_TRUE(tapClosingSeesNotice(clock, "home")) << "the save notice";
            EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_TIMEZONE, 81}})) << "home always sends the zone";
        }
        EXPECT_EQ(clock.getWindow(), nullptr);
        EXPECT_EQ(hardwareClockWrites(), byTimeOut ? 2u : 1u);
        const std::string hwclock = guitest::read_host_file(path("/sim/hwclock"));
        // An empty file would turn into 0 here and fail, so this also catches a write that never
        // reached the hardware clock.
        EXPECT_NEAR(std::atof(hwclock.c_str()), double(expected), 3.0)
            << "the hardware clock has the stepped time";
    }
    EXPECT_TRUE(guitest::journal_lines(root, "shell: refused").empty()) << "every command has its full path";
}

TEST_F(ClockTest, ABusyFlagLeftSetIsClearedWhenTheScreenLoads)
{
    Clock clock;
    // Set before the screen is shown, since it is the loading that has to clear it. If it stayed
    // set, the tap on "up" below would be the one to suffer.
    clock.leaveBusy();
    clock.showScreen(true);
    ASSERT_NE(clock.getWindow(), nullptr);
    EXPECT_FALSE(clock.isBusy());
    tapOn(clock, "up");
    EXPECT_EQ(label(clock, "year_label"), "2027") << "taps are taken";
    clock.showScreen(false);
}

TEST_F(ClockTest, ADialogWithoutOneOfItsWidgetsDoesNotOpen)
{
    // The dialog has "home" but none of the fields or labels, so it parses but lacks what the
    // screen needs.
    const std::string dialog = path("/clock.xml");
    guitest::write_host_file(dialog, "<childwindow name=\"clock\" w=\"800\" h=\"480\">\n"
                                     "  <button name=\"home\" x=\"0\" y=\"0\" w=\"100\" h=\"70\"/>\n"
                                     "</childwindow>\n");
    class Broken : public MenuTimeZoneCtrl {
    public:
        // The dialog file has to be replaced before showScreen(true) loads it, so the constructor
        // does it.
        explicit Broken(const std::string &file) { dialogFile = file; }
    } clock(dialog);
    // A refused opening must leave the window stack as it was, so the depth is taken first.
    const size_t depth = BaseCtrl::windowStackDepth();
    clock.showScreen(true);
    EXPECT_EQ(clock.getWindow(), nullptr);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth);
    EXPECT_TRUE(sentToRecorder().empty());
}

}  // namespace
