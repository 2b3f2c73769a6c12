// The card log: tagged lines of the device's life (power, modes, crashes,
// the rear camera, heat, the supply every 30 s) in one file per hour under
// "/mnt/SD0/log/", the folder trimmed before each new file.  Any thread
// writes; the logger's own thread only rotates the files.  Stopped before
// the card is unmounted, formatted or the board restarts; never restarted.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "mms/mmsthread.h"
#include "mms/mmstimer.h"

extern const char *const LOG_DIR;  // "/mnt/SD0/log"

class LoggerCtrl : public MMSThread {
public:
    static constexpr int kKeptFiles = 48;
    static constexpr size_t kPieceChars = 127;

    static LoggerCtrl *getInstance();

    // The program's logger rotates every hour and reports every 30 s.
    explicit LoggerCtrl(std::chrono::milliseconds rotation = std::chrono::hours(1),
                        unsigned reportMs = 30000);
    ~LoggerCtrl() override;

    // One line "hh:mm:ss [tag] text\n", only while running; a file that
    // cannot be opened loses the line.
    void write(const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void setReport(double voltage, double temperature);
    void onReportTimer();
    // Trims the folder, then creates the file named from the local time
    // and makes it the current one; nothing once the logger has ended.
    int openNewLog();
    void removeOldLogs();
    void scanLogDir();
    // Asks the thread to stop; it writes its last line and ends.
    void quit();
    // Lines are taken (from the thread's start until it is asked to stop).
    bool isRunning() override { return running; }
    bool isQuit() const { return quitDone; }
    const std::string &currentFile() const { return current; }

    void threadMain() override;

private:
    void writeText(const char *tag, const char *text);

    std::string current;
    std::atomic<double> voltage{0};
    std::atomic<double> temperature{0};
    std::mutex lineLock;
    std::unique_ptr<MMSTimer> reportTimer;
    std::mutex waitLock;
    std::condition_variable wake;
    bool stopRequested = false;
    std::atomic<bool> running{false};
    std::atomic<bool> quitDone{false};
    std::chrono::milliseconds rotation;
};
