// The report device reader: bits to signals, and the reader on the
// simulated board's input device (grab, records, stop).
#include <fcntl.h>
#include <linux/input.h>

#include <mutex>

#include "device_one/reporter_ctrl.h"
#include "gui_test_support.h"
#include "proto/report_bits.h"
#include "sim/report_device.h"
#include "system_test_support.h"

namespace {

using systest::eventually;

// What the signals said, in order ("rear 1", "sd" ...).
class Heard {
public:
    // Connects every signal to one list, so the order between different signals is kept as well.
    // Tests create it before starting the reader, so that no early signal is missed.
    explicit Heard(ReporterCtrl &reporter)
    {
        reporter.sdEvent.connect([this] { add("sd"); });
        reporter.gpsConnection.connect([this](bool on) { add(std::string("gps ") + (on ? "1" : "0")); });
        reporter.rearCamera.connect([this](bool on) { add(std::string("rear ") + (on ? "1" : "0")); });
        reporter.navigation.connect([this](bool on) { add(std::string("navi ") + (on ? "1" : "0")); });
        reporter.gpsPower.connect([this](bool on) { add(std::string("gpspower ") + (on ? "1" : "0")); });
    }
    // Copies the lines under the lock, so a test can compare them while the reader is still adding
    // more.
    std::vector<std::string> said()
    {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }

private:
    void add(const std::string &line)
    {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(line);
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

TEST(Reporter, EachBitItsSignalInTheOrderOfTheBits)
{
    using L = std::vector<std::string>;
    // Signals follow the bits from low to high: 0x22 is 0x02 and 0x20, so the rear camera comes
    // before GPS. Opposite bits do not cancel out, and 0x06 gives both "rear 1" and "rear 0". Some
    // bits only signal, 0x01 only logs, and 0x1008 does neither.
    const struct {
        uint32_t bits;
        L signals;
        L logged;
    } cases[] = {
        {0x22, {"rear 1", "gps 1"}, {"REPORT_RCAMINSERT", "REPORT_GPSCONN"}},
        {0x06, {"rear 1", "rear 0"}, {"REPORT_RCAMINSERT", "REPORT_RCAMREMOVE"}},
        {0x10, {"sd"}, {}},
        {0x40, {"gps 0"}, {"REPORT_GPSDISCONN"}},
        {0x300, {"navi 1", "navi 0"}, {"REPORT_NAVIINDET", "REPORT_NAVIOUTDET"}},
        {0xC00, {"gpspower 1", "gpspower 0"}, {}},
        {0x01, {}, {"REPORT_NOCAPTURE"}},
        {0x1008, {}, {}},
    };
    for (const auto &c : cases) {
        ReporterCtrl reporter;
        Heard heard(reporter);
        guitest::Capture trace(STDERR_FILENO);
        reporter.dispatch(c.bits);
        std::string lines = trace.text();
        EXPECT_EQ(heard.said(), c.signals) << std::hex << c.bits;
        // The search position only moves forward, so the names must appear in the listed order,
        // each after a log prefix of its own.
        size_t at = 0;
        for (const std::string &name : c.logged) {
            at = lines.find("ReporterCtrl:threadMain:", at);
            ASSERT_NE(at, std::string::npos) << std::hex << c.bits;
            at = lines.find(name, at);
            EXPECT_NE(at, std::string::npos) << name << " in order\n" << lines;
        }
        if (c.logged.empty()) {
            EXPECT_EQ(lines.find("REPORT_"), std::string::npos) << lines;
        }
    }
}

class ReporterOnTheBoard : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    }
    // The reader has the device once a report reaches it.
    bool reaches(uint32_t bits)
    {
        // Sending fails until the reader has opened the device, so it is retried. This also makes
        // the call a way to wait for a reader that has just started.
        return eventually([&] { return sim_report_send(bits) == 0; });
    }
    // Writes one event straight into the FIFO, so a test can choose a type and code that are not a
    // report. The non-blocking open needs a reader to be there already.
    void raw(uint16_t type, uint16_t code, int32_t value)
    {
        int fifo = open(path("/sim/report.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fifo, 0);
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        ASSERT_EQ(write(fifo, &event, sizeof event), ssize_t(sizeof event));
        close(fifo);
    }
    bool ended(ReporterCtrl &reporter)
    {
        return eventually([&] { return !reporter.isRunning(); });
    }
};

TEST_F(ReporterOnTheBoard, ReportsBecomeSignalsOtherEventsAreIgnoredAndStopEndsTheWait)
{
    ReporterCtrl reporter;
    Heard heard(reporter);
    ASSERT_TRUE(reporter.start());
    ASSERT_TRUE(reaches(REPORT_RCAMREMOVE));
    raw(EV_KEY, KEY_POWER, 1);
    // The value is a valid report bit but the type and code are not a report's. A reader that
    // looked at the value alone would add "gps 1" to the list.
    raw(EV_MSC, MSC_SCAN, REPORT_GPSCONN);
    ASSERT_TRUE(reaches(REPORT_RCAMINSERT | REPORT_SDEVENT));
    // Waits for three lines because the signals arrive from a running reader. The exact comparison
    // after it shows that the raw events added nothing.
    ASSERT_TRUE(eventually([&] { return heard.said().size() == 3; }));
    EXPECT_EQ(heard.said(), (std::vector<std::string>{"rear 0", "rear 1", "sd"}));

    // The reader waits in poll(); stop wakes it and it closes the device.
    reporter.stop();
    EXPECT_TRUE(ended(reporter));
    ReporterCtrl next;
    guitest::Capture trace(STDERR_FILENO);
    // The first reader had the device grabbed, so a second one can open it only after that grab
    // has been released.
    EXPECT_TRUE(next.ReporterOpen()) << "the device was let go";
}

TEST_F(ReporterOnTheBoard, AGrabbedDeviceIsRefusedAndTheReaderEnds)
{
    ReporterCtrl first;
    ASSERT_TRUE(first.start());
    // Zero bits raise no signal. The call only waits until the first reader holds the device;
    // otherwise either reader could win the grab.
    ASSERT_TRUE(reaches(0));
    ReporterCtrl second;
    guitest::Capture trace(STDERR_FILENO);
    // The start itself succeeds even though the device is taken. The refusal shows only in the log
    // and in the reader ending by itself.
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(ended(second));
    EXPECT_NE(trace.text().find("could not grab device"), std::string::npos) << trace.text();
    first.stop();
    EXPECT_TRUE(ended(first));
}

TEST_F(ReporterOnTheBoard, StopBeforeTheThreadRunsIsNotLost)
{
    ReporterCtrl reporter;
    // The request comes before there is a thread to receive it. It has to be remembered, and
    // start() must not clear it, or the reader would wait for reports and never end.
    reporter.stop();
    ASSERT_TRUE(reporter.start());
    EXPECT_TRUE(ended(reporter));
}

}  // namespace
