// The card log in a device root: its lines, the hourly files, trimming and
// the stop.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cctype>

#include "gui_test_support.h"
#include "system/services/logger.h"
#include "system_test_support.h"

namespace {

using namespace std::chrono_literals;
using guitest::read_host_file;
using guitest::write_host_file;
using systest::eventually;

// The text with each line's clock ("12:34:56 ") shown as "hh:mm:ss ".
std::string without_times(const std::string &text)
{
    std::string out = text;
    const char *shape = "dd:dd:dd ";
    // Walks line by line. The replacement is as long as the clock, nine characters, so positions
    // stay valid; a line that is too short or has another shape is left as it is.
    for (size_t at = 0; at < out.size();) {
        bool clock = at + 9 <= out.size();
        for (size_t i = 0; clock && i < 9; i++)
            clock = shape[i] == 'd' ? isdigit(static_cast<unsigned char>(out[at + i])) != 0
                                    : out[at + i] == shape[i];
        if (clock)
            out.replace(at, 9, "hh:mm:ss ");
        size_t end = out.find('\n', at);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return out;
}

// "/mnt/SD0/log/YYYYMMDD_hhmmss.log"
bool log_name(const std::string &path)
{
    const std::string folder = "/mnt/SD0/log/";
    // 19 is the 15 characters of the stamp plus ".log". The length is tested first, so the offsets
    // used after it are in range.
    if (path.size() != folder.size() + 19 || path.compare(0, folder.size(), folder) != 0 ||
        path.compare(path.size() - 4, 4, ".log") != 0)
        return false;
    for (size_t i = 0; i < 15; i++) {
        char c = path[folder.size() + i];
        if (i == 8 ? c != '_' : !isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Keeps every started logger in a list so that TearDown can stop its thread before deleting it. A
// logger that is never started stays out of the list, since TearDown would wait for it to report a
// quit and then delete it.
class CardLog : public guitest::DeviceRoot {
protected:
    void TearDown() override
    {
        for (LoggerCtrl *logger : loggers) {
            logger->quit();
            // Deleting earlier would leave the thread running on a freed object. The qualified
            // call asks the thread base class, because LoggerCtrl's own answer already turns false
            // on quit.
            EXPECT_TRUE(eventually([&] { return logger->isQuit() && !logger->MMSThread::isRunning(); }));
            delete logger;
        }
        DeviceRoot::TearDown();
    }
    // The defaults, an hour and a minute, do not come due within a short test; a test that needs a
    // rotation or a report passes a short period.
    LoggerCtrl *started(std::chrono::milliseconds rotation = 1h, unsigned reportMs = 60000)
    {
        auto *logger = new LoggerCtrl(rotation, reportMs);
        loggers.push_back(logger);
        // Opened before the thread starts, so currentFile() names a file as soon as this helper
        // returns.
        logger->openNewLog();
        EXPECT_TRUE(logger->start());
        EXPECT_TRUE(eventually([&] { return logger->isRunning(); }));
        return logger;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> list;
        DIR *dir = opendir(path("/mnt/SD0/log").c_str());
        // A folder that could not be opened ends the loop at once and gives an empty list.
        for (dirent *entry; dir && (entry = readdir(dir));)
            if (entry->d_name[0] != '.')
                list.push_back(entry->d_name);
        if (dir)
            closedir(dir);
        // The stamp starts with the year, so name order is also age order.
        std::sort(list.begin(), list.end());
        return list;
    }
    std::string text(LoggerCtrl *logger) { return read_host_file(path(logger->currentFile())); }
    void old_files(int count)
    {
        ASSERT_EQ(mkdir(path("/mnt/SD0/log").c_str(), 0755), 0);
        // Counting from 1000 keeps four digits, so the names sort in the order they are made:
        // 20011000, 20011001 and so on.
        for (int i = 0; i < count; i++)
            write_host_file(path("/mnt/SD0/log/2001" + std::to_string(1000 + i) + "_000000.log"), "old\n");
    }

    std::vector<LoggerCtrl *> loggers;
};

TEST_F(CardLog, LinesCarryTimeAndTagAndAreCutAt127Characters)
{
    LoggerCtrl *logger = started();
    EXPECT_TRUE(log_name(logger->currentFile())) << logger->currentFile();
    logger->write("POWER", "KSOF\r\n");
    logger->write("LONG", "%s", std::string(200, 'x').c_str());
    // write() adds its own newline after the text, so a message ending in "\r\n" leaves an empty
    // line behind it. The 200 characters are cut to 127, not counting the clock and the tag.
    EXPECT_EQ(without_times(text(logger)), "hh:mm:ss [LOG-BOOTUP] V:1.04 LOGGING START\r\n\n"
                                           "hh:mm:ss [POWER] KSOF\r\n\n"
                                           "hh:mm:ss [LONG] " +
                                               std::string(127, 'x') + "\n");
}

TEST_F(CardLog, ReportLineCarriesTheLastVoltage)
{
    LoggerCtrl *logger = started(1h, 50);
    logger->setReport(12.36, 41.0);
    // Searched for, not compared whole, because the start line and other reports may stand in the
    // file too. 12.36 is rounded to one decimal, 12.4.
    EXPECT_TRUE(eventually([&] { return text(logger).find("[RPT] V:12.4\r\n\n") != std::string::npos; }))
        << text(logger);
}

TEST_F(CardLog, EachNewFileTrimsTheFolderTo48OldFiles)
{
    old_files(60);
    // Not started: opening a file does the trimming without the thread.
    LoggerCtrl logger;
    logger.openNewLog();
    std::vector<std::string> left = names();
    // 48 old files and the new one. Of the 60, numbers 1000 to 1011 go, which leaves 1012 in
    // front.
    ASSERT_EQ(left.size(), 49u);
    EXPECT_EQ(left.front(), "20011012_000000.log") << "the twelve oldest went";
    EXPECT_EQ(logger.currentFile(), "/mnt/SD0/log/" + left.back());
}

TEST_F(CardLog, ReadOnlyCardKeepsEveryFile)
{
    old_files(60);
    write_host_file(path("/proc/mounts"), "/dev/mmcblk0p1 /mnt/SD0 vfat ro,relatime 0 0\n");
    LoggerCtrl logger;
    logger.openNewLog();
    // All 60 old files and the new one: the ro mount option stops the trimming, not the opening.
    EXPECT_EQ(names().size(), 61u);
}

TEST_F(CardLog, RotationClosesOneFileAndOpensTheNext)
{
    // Names are whole seconds: a period over a second gives a new name.
    LoggerCtrl *logger = started(1100ms);
    std::string first = logger->currentFile();
    ASSERT_TRUE(eventually([&] { return names().size() == 2; }, 10s));
    // The new file can exist before its first line is written, so its name alone is not enough to
    // wait for.
    ASSERT_TRUE(eventually([&] { return text(logger).find("LOG-NEXT") != std::string::npos; }));
    EXPECT_NE(logger->currentFile(), first);
    std::string closed = read_host_file(path(first));
    EXPECT_NE(closed.find("[LOG-CLOSE] lOGGING CLOSE\n\n"), std::string::npos) << closed;
    EXPECT_EQ(without_times(text(logger)), "hh:mm:ss [LOG-NEXT] V:1.04 LOGGING OPEN\r\n\n");
}

TEST_F(CardLog, AfterQuitNothingIsWrittenOrOpened)
{
    LoggerCtrl *logger = started();
    logger->quit();
    ASSERT_TRUE(eventually([&] { return logger->isQuit(); }));
    // LoggerCtrl reports itself stopped as soon as it has quit, which is why TearDown asks the
    // base class as well.
    EXPECT_FALSE(logger->isRunning());
    std::string last = text(logger);
    EXPECT_NE(last.find("[LOG-QUIT] LOGGING EXIT\r\n\n"), std::string::npos) << last;
    logger->write("POWER", "KSOF\r\n");
    EXPECT_EQ(text(logger), last);
    std::string file = logger->currentFile();
    // A later second would name a new file.
    ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    timespec later{plat_time(nullptr) + 5, 0};
    ASSERT_EQ(plat_set_wall_clock(&later), 0);
    logger->openNewLog();
    EXPECT_EQ(logger->currentFile(), file);
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(CardLog, QuitBeforeTheThreadWaitsIsNotLost)
{
    auto *logger = new LoggerCtrl();
    loggers.push_back(logger);
    logger->openNewLog();
    // No thread is waiting yet, so the request has to be remembered; a bare wake-up would be lost
    // and the thread would wait on.
    logger->quit();
    ASSERT_TRUE(logger->start());
    EXPECT_TRUE(eventually([&] { return logger->isQuit(); }));
}

}  // namespace
