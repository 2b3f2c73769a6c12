/*
 * Writes tagged, timed lines to a log file on the card and changes to a new file after each
 * rotation period. Callers' lines go through write to writeText, which appends under lineLock; the
 * logger's thread opens and trims files under the same lock. quit wakes that thread through
 * waitLock and the condition variable. The running flag opens and closes write, while quitDone
 * marks the end for good.
 */
#include "system/services/logger.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "sysio/tools.h"

const char *const LOG_DIR = "/mnt/SD0/log";

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 4;

struct tm local_now()
{
    time_t now = plat_time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local;
}

std::vector<std::string> log_names()
{
    std::vector<std::string> names;
    std::string folder = host_path(LOG_DIR);
    DIR *dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // The names start with a fixed-width date and time, so alphabetical order is also age order,
    // oldest first.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

LoggerCtrl *LoggerCtrl::getInstance()
{
    // Created on first use and not deleted here, so it stays usable while the program exits.
    static LoggerCtrl *instance = new LoggerCtrl();
    return instance;
}

LoggerCtrl::LoggerCtrl(std::chrono::milliseconds rotationPeriod, unsigned reportMs)
    : MMSThread("MMSThread", 0, true),
      reportTimer(std::make_unique<MMSTimer>(false)),
      rotation(rotationPeriod)
{
    std::string folder = host_path(LOG_DIR);
    // The result is not needed: the folder normally exists already.
    if (!folder.empty())
        mkdir(folder.c_str(), 0755);
    reportTimer->timeOut.connect(sigc::mem_fun(*this, &LoggerCtrl::onReportTimer));
    reportTimer->start(reportMs);
}

LoggerCtrl::~LoggerCtrl() { reportTimer->stop(); }

void LoggerCtrl::write(const char *tag, const char *format, ...)
{
    if (!running)
        return;
    char text[kPieceChars + 1];
    va_list args;
    va_start(args, format);
    // A longer text is cut at kPieceChars, 127 characters.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    writeText(tag, text);
}

void LoggerCtrl::writeText(const char *tag, const char *text)
{
    struct tm local = local_now();
    char head[kPieceChars + 1];
    snprintf(head, sizeof head, "%02d:%02d:%02d [%s] ", local.tm_hour, local.tm_min, local.tm_sec, tag);
    // Guards current and the append together, so lines do not mix and a rotation cannot change the
    // path halfway.
    std::lock_guard<std::mutex> hold(lineLock);
    if (current.empty())
        return;
    // Opened and closed for each line, so no file stays open on the card between lines.
    FILE *file = plat_fopen(current.c_str(), "a");
    if (!file)
        return;
    fprintf(file, "%s%s\n", head, text);
    fclose(file);
}

void LoggerCtrl::setReport(double volts, double degrees)
{
    voltage = volts;
    temperature = degrees;
}

void LoggerCtrl::onReportTimer()
{
    if (running)
        write("RPT", "V:%2.1f\r\n", voltage.load());
}

int LoggerCtrl::openNewLog()
{
    if (quitDone)
        return 1;
    // Held through trimming and the change of file. The mutex is not recursive, so write must not
    // be called from here on.
    std::lock_guard<std::mutex> hold(lineLock);
    removeOldLogs();
    struct tm local = local_now();
    char path[64];
    snprintf(path, sizeof path, "%s/%04d%02d%02d_%02d%02d%02d.log", LOG_DIR, local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (FILE *file = plat_fopen(path, "a"))
        fclose(file);
    // Set even if the file could not be created; each later line tries to open it again.
    current = path;
    return 1;
}

void LoggerCtrl::removeOldLogs()
{
    if (quitDone)
        return;
    std::vector<std::string> names = log_names();
    if (names.size() <= size_t(kKeptFiles))
        return;
    // A read-only card keeps every file.
    bool readOnly = mmc_mounted_and_check_readonly();
    // Deletes from the oldest end: with 50 names and 48 kept, entries 0 and 1 go.
    for (size_t i = 0; i + kKeptFiles < names.size(); i++) {
        if (readOnly)
            continue;
        std::string path = std::string(LOG_DIR) + "/" + names[i];
        std::string host = host_path(path.c_str());
        if (host.empty() || unlink(host.c_str()) != 0)
            ERROR_LINE("delete Error %s", path.c_str());
    }
}

void LoggerCtrl::scanLogDir() { log_names(); }

void LoggerCtrl::quit()
{
    if (quitDone)
        return;
    reportTimer->stop();
    std::lock_guard<std::mutex> hold(waitLock);
    // Set under waitLock, so the thread cannot miss the wake-up between its test and its wait. A
    // request made before the thread waits is noticed at once.
    stopRequested = true;
    wake.notify_all();
}

void LoggerCtrl::threadMain()
{
    openNewLog();
    // Set after the first file is open; lines written earlier are dropped.
    running = true;
    write("LOG-BOOTUP", "V:%d.%02d LOGGING START\r\n", kVersionMajor, kVersionMinor);
    while (running) {
        // Held while the lines below are written, so the order is waitLock, then lineLock. Taking
        // them the other way round elsewhere could deadlock.
        std::unique_lock<std::mutex> hold(waitLock);
        // The monotonic clock: a clock set by GPS or by hand neither
        // shortens nor stretches the hour.
        if (wake.wait_for(hold, rotation, [this] { return stopRequested; })) {
            // Must precede clearing running, because write drops lines after that.
            write("LOG-QUIT", "LOGGING EXIT\r\n");
            running = false;
        } else {
            write("LOG-CLOSE", "lOGGING CLOSE\n");
            if (running) {
                openNewLog();
                write("LOG-NEXT", "V:%d.%02d LOGGING OPEN\r\n", kVersionMajor, kVersionMinor);
            }
        }
    }
    INFO("LOG-QUIT LOGGING EXIT");
    // Set last, so whoever sees isQuit() true knows the thread has written its final line.
    quitDone = true;
}
