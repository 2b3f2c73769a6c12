// The display time-out event waits for a running dispatch and never
// overlaps itself.
#include <atomic>
#include <thread>

#include "gui_test_support.h"
#include "mms/mmsevent.h"
#include "mms/mmstools.h"
#include "sysio/tools.h"
#include "utils/display_timer.h"

namespace {

// Listens for the time-out event and notes whether a dispatch was running when it came. The
// counters are atomic because events can come from another thread.
struct TimeoutEvents {
    std::atomic<int> count{0};
    std::atomic<bool> busyWhenSent{false};
    std::string data;
    MMSEventSignup signup;

    TimeoutEvents()
    {
        signup.add(EVENT_TIMEOUT);
        signup.getSignal().connect(sigc::mem_fun(*this, &TimeoutEvents::seen));
        signup.executeSignup();
    }
    void seen(MMSEvent *event)
    {
        busyWhenSent = busyWhenSent || is_event_busy();
        data = event->getData("TIMEOUT");
        // Counted last, so a count that has gone up means the data is already stored.
        ++count;
    }
};

TEST(DisplayTimeOut, SendsTheTimeoutEventWithItsData)
{
    TimeoutEvents events;
    displayTimeOut();
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(events.data, "DISPLAY");
}

TEST(DisplayTimeOut, WaitsUntilTheDispatchIsOver)
{
    TimeoutEvents events;
    // Set before the thread starts; otherwise the event could go out at once.
    set_event_busy(true);
    std::thread timeout(displayTimeOut);
    msleep(200);
    EXPECT_EQ(events.count, 0) << "sent during a dispatch";
    set_event_busy(false);
    timeout.join();
    EXPECT_EQ(events.count, 1);
    EXPECT_FALSE(events.busyWhenSent);
}

TEST(DisplayTimeOut, ASecondTimeoutDuringTheFirstIsDropped)
{
    TimeoutEvents events;
    set_event_busy(true);
    std::thread first(displayTimeOut);
    msleep(100);
    // The first call is still waiting, so this one must return without sending. If it waited too,
    // the test would hang, because the flag is cleared only on the next line.
    displayTimeOut();
    set_event_busy(false);
    first.join();
    EXPECT_EQ(events.count, 1);
}

TEST(DisplayTimeOut, TheTimerFiresUntilStopped)
{
    TimeoutEvents events;
    connect_display_timer();
    // The second connection must not add a second handler: 2.5 seconds at a one-second period
    // allow two events, while two handlers would give four.
    connect_display_timer();
    start_display_timer(1);
    msleep(2500);
    stop_display_timer();
    int fired = events.count;
    EXPECT_GE(fired, 1);
    EXPECT_LE(fired, 2) << "one connection, a period of one second";
    // Longer than one period, so a timer still running would show up as another event.
    msleep(1200);
    EXPECT_EQ(events.count, fired);
}

}  // namespace
