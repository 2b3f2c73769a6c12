// The browser's recording lists on a small card: admitted names, folders
// and their order, the mode filter, the event window, pages and the play
// index steps.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gui/recordings/recording_list.h"
#include "gui/recordings/recording_name.h"
#include "gui_test_support.h"

namespace {

using Paths = std::vector<std::string>;

// Gives each test a device root with the six recording folders, all empty, and a fresh list. Tests
// add files first and then load, because the list shows what a scan found.
class RecordingLists : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        for (const char *dir : {DRIVE_DIR, EVENT_DIR, MOTION_DIR, KEEP_DIR, TIMELAPSE_DIR, CAMCORDER_DIR})
            ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
    }
    // One byte of content is enough, since these tests depend on names and file types and not on
    // video data.
    void add(const std::string &dir, const std::string &name)
    {
        guitest::write_host_file(path(dir + "/" + name), "x");
    }
    // The paths of every page, from the first.
    Paths all()
    {
        Paths out;
        // Relies on a load leaving the last page shown: the first nextPage() then wraps to page 1,
        // and as many steps as there are pages visit each once. Six files give page 1 with four
        // paths and page 2 with two. The walk ends on the last page again, so it can be repeated,
        // but calling it from another page would rotate the result. An empty list has a count of 0
        // and gives no paths.
        RecordingList::Page page = list.page();
        for (int n = 0; n < page.count; ++n) {
            list.nextPage();
            page = list.page();
            out.insert(out.end(), page.paths.begin(), page.paths.end());
        }
        return out;
    }
    RecordingList list;
};

TEST(RecordingNames, AdmittedNames)
{
    struct Case {
        const char *name;
        bool both, driving, parking;
    };
    // The letter before the camera digit picks the mode, not the tag: KEP_D2 counts as driving and
    // EVT_P2 as parking. Case does not matter. Each refused row breaks one part of the name, such
    // as an unlisted tag, a second camera digit or text after the extension.
    const Case cases[] = {
        {"20130102-030405_DRV_D1.avi", true, true, false},
        {"20130102-030405_EVT_P2.avi", true, false, true},
        {"20130102-030405_drv_d1.AVI", true, true, false},
        {"20130102-030405_KEP_D2.avi", true, true, false},
        {"20130102_030405_DRV_D1.avi", false, false, false},  // still being written
        {"20130102-030405_XYZ_D1.avi", false, false, false},
        {"20130102-030405_DRV_D12.avi", false, false, false},
        {"20130102-030405_DRV_D1xavi", false, false, false},
        {"20130102-030405_DRV_X1.avi", false, false, false},
        {"20130102-030405_DRV_D1.jpg", false, false, false},
        {"20130102-030405_DRV_D1.avi.part", false, false, false},
    };
    // A scan compiles each pattern once and tests every name with it.
    const NamePattern both(recording_pattern(ModeFilter::Both));
    const NamePattern driving(recording_pattern(ModeFilter::Driving));
    const NamePattern parking(recording_pattern(ModeFilter::Parking));
    for (const Case &c : cases) {
        // The one-off function and the compiled pattern get the same expectations, so the two ways
        // of matching cannot drift apart.
        EXPECT_EQ(isMatchFileName(recording_pattern(ModeFilter::Both), c.name), c.both) << c.name;
        EXPECT_EQ(isMatchFileName(recording_pattern(ModeFilter::Driving), c.name), c.driving) << c.name;
        EXPECT_EQ(isMatchFileName(recording_pattern(ModeFilter::Parking), c.name), c.parking) << c.name;
        EXPECT_EQ(both.matches(c.name), c.both) << c.name;
        EXPECT_EQ(driving.matches(c.name), c.driving) << c.name;
        EXPECT_EQ(parking.matches(c.name), c.parking) << c.name;
    }
    // The text opens a group and a bracket and closes neither, so it cannot compile as a regular
    // expression. Both ways of matching must turn that into a plain false.
    EXPECT_FALSE(isMatchFileName("([", "20130102-030405_DRV_D1.avi")) << "a bad pattern matches nothing";
    EXPECT_FALSE(NamePattern("([").matches("20130102-030405_DRV_D1.avi")) << "a bad pattern matches nothing";
}

TEST(RecordingNames, TextsAndTimes)
{
    std::string date, time, tag;
    ASSERT_TRUE(parseFileName("20130102-030405_EVT_P2.avi", date, time, tag));
    EXPECT_EQ(date, "2013.01.02");
    EXPECT_EQ(time, "03:04:05");
    EXPECT_EQ(tag, "EVT");
    EXPECT_FALSE(parseFileName("notes.txt", date, time, tag));

    // The expected time goes through mktime, so it is local time like the result it is compared
    // with. The fields count years from 1900 and months from 0, which makes 113 and 0 January
    // 2013.
    struct tm broken = {};
    broken.tm_year = 113;
    broken.tm_mon = 0;
    broken.tm_mday = 2;
    broken.tm_hour = 3;
    broken.tm_min = 4;
    broken.tm_sec = 5;
    const time_t expected = mktime(&broken);
    time_t got = 0;
    ASSERT_TRUE(getFileNameTime("20130102-030405_DRV_D1.avi", got));
    EXPECT_EQ(got, expected);
    // The last name has the right shape but month 13. mktime would quietly carry that into January
    // of the next year, so the month has to be checked separately.
    for (const char *bad : {"", "x.avi", "2013-0304_DRV_D1.avi", "20131302-030405_DRV_D1.avi"})
        EXPECT_FALSE(getFileNameTime(bad, got)) << bad;
}

TEST_F(RecordingLists, AllFoldersSortedByTimeWithForeignFilesLeftOut)
{
    add(DRIVE_DIR, "20130102-030407_DRV_D1.avi");
    add(DRIVE_DIR, "20130102_030409_DRV_D1.avi");
    add(DRIVE_DIR, "notes.txt");
    add(EVENT_DIR, "20130102-030405_EVT_P2.avi");
    add(KEEP_DIR, "20130102-030406_KEP_D1.avi");
    add(MOTION_DIR, "20130102-030408_MOT_P1.avi");
    add(TIMELAPSE_DIR, "20130101-000000_LAP_P1.avi");
    add(CAMCORDER_DIR, "20130102-030407_CAM_D1.avi");
    // A folder whose name is admitted as a recording, so only its file type can keep it out. Its
    // date is the newest here, and it would otherwise end the list.
    ASSERT_EQ(mkdir(path("/mnt/SD0/Drive/20130103-000000_DRV_D1.avi").c_str(), 0755), 0);
    guitest::Capture out(1);
    list.loadAll();
    EXPECT_NE(out.text().find("Directory : 20130103-000000_DRV_D1.avi"), std::string::npos);
    // Order follows the time in the name and not the folder or the order of adding. Two recordings
    // share 03:04:07, and there Camcorder comes before Drive. Six paths also span two pages, so
    // this checks that order holds across a page break.
    EXPECT_EQ(
        all(),
        (Paths{"/mnt/SD0/Timelapse/20130101-000000_LAP_P1.avi", "/mnt/SD0/Event/20130102-030405_EVT_P2.avi",
               "/mnt/SD0/Keep/20130102-030406_KEP_D1.avi", "/mnt/SD0/Camcorder/20130102-030407_CAM_D1.avi",
               "/mnt/SD0/Drive/20130102-030407_DRV_D1.avi", "/mnt/SD0/Motion/20130102-030408_MOT_P1.avi"}));

    // The new load replaces the six earlier paths. It takes the Motion and Timelapse recordings
    // and leaves out the parking recording in Event, so the folder matters here and not just the
    // mode letter.
    list.loadPark();
    EXPECT_EQ(all(), (Paths{"/mnt/SD0/Timelapse/20130101-000000_LAP_P1.avi",
                            "/mnt/SD0/Motion/20130102-030408_MOT_P1.avi"}));
}

TEST_F(RecordingLists, LinksAreFollowedAndOnesLeadingNowhereReported)
{
    add(DRIVE_DIR, "notes.txt");
    // The target's own name would not be admitted. The link is listed because its name matches and
    // following it reaches a regular file.
    ASSERT_EQ(symlink("notes.txt", path("/mnt/SD0/Drive/20130102-030405_DRV_D1.avi").c_str()), 0);
    // The target does not exist, so following this link fails with ENOENT and the entry is
    // reported and dropped.
    ASSERT_EQ(symlink("gone.avi", path("/mnt/SD0/Drive/20130102-030406_DRV_D1.avi").c_str()), 0);
    guitest::Capture out(1);
    list.loadDir(DRIVE_DIR);
    EXPECT_NE(out.text().find("stat error for /mnt/SD0/Drive/20130102-030406_DRV_D1.avi ---> " +
                              std::string(strerror(ENOENT)) + "\n"),
              std::string::npos);
    EXPECT_EQ(all(), (Paths{"/mnt/SD0/Drive/20130102-030405_DRV_D1.avi"}));
}

TEST_F(RecordingLists, ModeFilterHoldsForOneScanAndEventWindowIncludesItsEnds)
{
    add(EVENT_DIR, "20130102-030405_EVT_D1.avi");
    add(EVENT_DIR, "20130102-030406_EVT_P1.avi");
    add(EVENT_DIR, "20130102-030407_EVT_P2.avi");
    add(EVENT_DIR, "20130102-030408_EVT_D2.avi");
    list.setModeFilter(ModeFilter::Driving);
    list.loadDir(EVENT_DIR);
    EXPECT_EQ(all(), (Paths{"/mnt/SD0/Event/20130102-030405_EVT_D1.avi",
                            "/mnt/SD0/Event/20130102-030408_EVT_D2.avi"}));
    // No filter is set before this scan, and all four files return: the scan before it used the
    // filter up.
    list.loadDir(EVENT_DIR);
    EXPECT_EQ(list.size(), 4u);
    list.setModeFilter(ModeFilter::Parking);
    list.loadDir(EVENT_DIR);
    EXPECT_EQ(list.size(), 2u);

    // A missing folder keeps the filter for the next scan.
    list.setModeFilter(ModeFilter::Parking);
    list.loadDir("/mnt/SD0/Nothing");
    // The failed scan still empties the list, so the two entries of the scan before it do not
    // linger.
    EXPECT_EQ(list.size(), 0u);
    list.loadDir(EVENT_DIR);
    EXPECT_EQ(list.size(), 2u);

    // The window's ends are the exact times of the two middle files. Both must be listed, while
    // the files one second outside on either side must not.
    time_t from = 0, to = 0;
    ASSERT_TRUE(getFileNameTime("20130102-030406_EVT_P1.avi", from));
    ASSERT_TRUE(getFileNameTime("20130102-030407_EVT_P2.avi", to));
    list.loadDirEvt(EVENT_DIR, from, to);
    EXPECT_EQ(all(), (Paths{"/mnt/SD0/Event/20130102-030406_EVT_P1.avi",
                            "/mnt/SD0/Event/20130102-030407_EVT_P2.avi"}));
}

TEST_F(RecordingLists, PagesOfFour)
{
    struct Case {
        int files;
        int lastStart, pages, lastItems;
    };
    // Pages hold four, and a load shows the last one. Five files make two pages, the last starting
    // at index 4 with one item. Twelve make three full pages, the last starting at 8, with no
    // empty fourth page. No files means no pages, and page number 0.
    const Case cases[] = {{0, 0, 0, 0}, {3, 0, 1, 3}, {4, 0, 1, 4},
                          {5, 4, 2, 1}, {9, 8, 3, 1}, {12, 8, 3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files);
        // The star stands outside the quotes so that the shell expands it. In an empty folder it
        // matches nothing, and -f still lets rm succeed.
        ASSERT_EQ(system(("rm -f '" + path(DRIVE_DIR) + "'/*").c_str()), 0);
        // Starting the seconds at 10 keeps them at two digits, so the names stay valid: twelve
        // files run from 10 to 21.
        for (int i = 0; i < c.files; ++i)
            add(DRIVE_DIR, "20130102-0304" + std::to_string(10 + i) + "_DRV_D1.avi");
        list.loadDir(DRIVE_DIR);
        RecordingList::Page page = list.page();
        EXPECT_EQ(page.start, c.lastStart);
        EXPECT_EQ(page.number, c.pages);
        EXPECT_EQ(page.count, c.pages);
        EXPECT_EQ(int(page.paths.size()), c.lastItems);
        if (c.files == 0) {
            EXPECT_FALSE(list.nextPage());
            EXPECT_FALSE(list.prevPage());
            continue;
        }
        // Newer from the last page wraps to the first, older from the first
        // to the last.
        ASSERT_TRUE(list.nextPage());
        EXPECT_EQ(list.page().number, 1);
        EXPECT_EQ(list.page().start, 0);
        ASSERT_TRUE(list.prevPage());
        EXPECT_EQ(list.page().number, c.pages);
        EXPECT_EQ(list.page().start, c.lastStart);
    }
    // Two pages, page 2 shown: three steps toward older end on page 1.
    ASSERT_EQ(system(("rm -f '" + path(DRIVE_DIR) + "'/*").c_str()), 0);
    for (int i = 0; i < 5; ++i)
        add(DRIVE_DIR, "20130102-0304" + std::to_string(10 + i) + "_DRV_D1.avi");
    list.loadDir(DRIVE_DIR);
    for (int i = 0; i < 3; ++i)
        list.prevPage();
    // The steps go from 2 to 1, wrap to 2 and reach 1 again. An odd count is needed to end on the
    // other page.
    EXPECT_EQ(list.page().number, 1);
    EXPECT_EQ(list.page().paths.size(), 4u);
}

TEST_F(RecordingLists, PlayIndexSteps)
{
    std::string got;
    EXPECT_FALSE(list.step(true, got)) << "next on an empty list";
    EXPECT_FALSE(list.step(false, got)) << "previous on an empty list";
    EXPECT_FALSE(list.select(0, got));
    add(DRIVE_DIR, "20130102-030405_DRV_D1.avi");
    add(DRIVE_DIR, "20130102-030406_DRV_D1.avi");
    list.loadDir(DRIVE_DIR);
    // With two files the valid indices are 0 and 1, so an index equal to the size is refused just
    // as a negative one is.
    EXPECT_FALSE(list.select(2, got));
    EXPECT_FALSE(list.select(-1, got));
    ASSERT_TRUE(list.select(0, got));
    EXPECT_EQ(got, "/mnt/SD0/Drive/20130102-030405_DRV_D1.avi");
    ASSERT_TRUE(list.step(false, got)) << "previous of the first plays it again";
    EXPECT_EQ(got, "/mnt/SD0/Drive/20130102-030405_DRV_D1.avi");
    ASSERT_TRUE(list.step(true, got));
    EXPECT_EQ(got, "/mnt/SD0/Drive/20130102-030406_DRV_D1.avi");
    EXPECT_FALSE(list.step(true, got)) << "past the end";
    // The refused step still moved the index, which now equals the size and points at no
    // recording.
    EXPECT_EQ(list.playIndex(), 2);
    list.clear();
    // The index stood at 2 before the clear, so stepping back must look at the list's size first
    // and not just lower the index and read.
    EXPECT_FALSE(list.step(false, got)) << "previous after the list was emptied";
}

}  // namespace
