/*
 * Sends a time-out event when the display timer expires; connect_display_timer must run once
 * before an expiry has any effect.
 */
#include "utils/display_timer.h"

#include "mms/mmsevent.h"
#include "mms/mmstimer.h"
#include "mms/mmstools.h"
#include "sysio/tools.h"

const char *const EVENT_TIMEOUT = "ZIVUDURUREVEDE.TIMEOUT";

namespace {

constexpr unsigned kBusyPollMs = 50;

MMSTimer &timer()
{
    static MMSTimer *instance = new MMSTimer(false);
    return *instance;
}

MMSMutex &timeout_mutex()
{
    static MMSMutex *instance = new MMSMutex();
    return *instance;
}

}  // namespace

void displayTimeOut()
{
    // An expiry that arrives while an earlier one still waits for the event dispatch is dropped,
    // not queued.
    if (timeout_mutex().trylock() != 0)
        return;
    while (is_event_busy())
        msleep(kBusyPollMs);
    MMSEvent event(EVENT_TIMEOUT);
    event.setData("TIMEOUT", "DISPLAY");
    event.send();
    timeout_mutex().unlock();
}

void start_display_timer(int seconds)
{
    timer().stop();
    timer().start(unsigned(seconds) * 1000u);
}

void stop_display_timer() { timer().stop(); }

void connect_display_timer()
{
    static bool connected = false;
    // A second connection would call displayTimeOut twice per expiry.
    if (connected)
        return;
    connected = true;
    timer().timeOut.connect(sigc::ptr_fun(&displayTimeOut));
}
