// Event recordings made while parked, offered to the driver when driving
// resumes; the first and last two minutes of a parking period are left out.
#include "base/screen_devices.h"
#include "gui/live/live_ctrl.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

void LiveCtrl::clearParkingEvents()
{
    std::lock_guard<std::mutex> lock(eventsMutex);
    parkingEvents.clear();
    eventFrom = 0;
    eventTo = 0;
    // Restarts the guard time that addParkingEvent measures from.
    parkingStart = time(nullptr);
}

void LiveCtrl::addParkingEvent()
{
    if (Environment::getSysStatus()->acc == 1)
        return;
    time_t now = time(nullptr);
    // With the guard at 120 seconds, an event 120 seconds after the start is dropped and one at
    // 121 is kept.
    if (difftime(now, parkingStart) <= double(parkingGuardSeconds))
        return;
    std::lock_guard<std::mutex> lock(eventsMutex);
    parkingEvents.push_back(now);
}

std::vector<time_t> LiveCtrl::getParkingEvents() const
{
    std::lock_guard<std::mutex> lock(eventsMutex);
    return parkingEvents;
}

// Keeps the events older than the guard and turns them into one time range. With now at 1000 and
// events at 300, 500 and 900, the last is only 100 seconds old and is skipped, so count is 2,
// eventFrom 290 and eventTo 500.
bool LiveCtrl::getParkingEventFiles()
{
    time_t now = time(nullptr);
    int count = 0;
    time_t first = 0;
    time_t last = 0;
    {
        // Held for the scan alone, so addParkingEvent need not wait while the sound and message
        // box are started.
        std::lock_guard<std::mutex> lock(eventsMutex);
        for (size_t i = 0; i < parkingEvents.size(); ++i) {
            double age = difftime(now, parkingEvents[i]);
            TRACE(name.c_str(), "EVT[%zu] Second = %f(%d): %ld", i, age, parkingGuardSeconds,
                  long(parkingEvents[i]));
            if (age <= double(parkingGuardSeconds))
                continue;
            if (count == 0)
                first = parkingEvents[i];
            last = parkingEvents[i];
            ++count;
        }
    }
    TRACE(name.c_str(), "EVT FILES = %d", count);
    // Without a kept event, eventFrom and eventTo stay as they were.
    if (count == 0)
        return false;
    eventFrom = first - 10;
    eventTo = last;
    screen_queue_sound("share/sound/013.pcm");
    MsgBox::getInstance()->Event(count, 10);
    SystemMsgQ *client = getSystemMsgQ();
    if (client)
        client->sendAlphaBlend(0, Environment::getSysStatus()->osdState);
    screen_refresh_timer(true, false);
    return true;
}
