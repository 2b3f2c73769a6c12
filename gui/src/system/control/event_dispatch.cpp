/*
 * Routes one in-process event to the controllers registered for it, chosen by the event's heading.
 * onEvent holds the lock and the busy flag while a single handler runs, so two senders never have
 * handlers running side by side. The handlers walk the shared controller list and call those whose
 * matching event type is armed. The live and browser screens are also looked up by name where
 * their place in the order matters.
 */
#include "system/control/event_dispatch.h"

#include "base/base_ctrl.h"
#include "base/screen_devices.h"
#include "sysio/console.h"
#include "sysio/tools.h"
#include "system/services/environment.h"
#include "system/services/orderly_exit.h"

namespace {

constexpr unsigned kLockPollMs = 1;

}  // namespace

EventDispatch::EventDispatch(BaseCtrl *system, std::function<void()> parkShutdown)
    : system_(system), parkShutdown_(std::move(parkShutdown))
{}

void EventDispatch::timeOut(bool modeChange)
{
    BaseCtrl *live = BaseCtrl::findCtrlByName("LiveCtrl");
    BaseCtrl *browser = BaseCtrl::findCtrlByName("BrowserCtrl");
    screen_touch(false);
    if (modeChange)
        BaseCtrl::beginCloseAllScreens();
    if (browser && browser->timeOutEventType == CTRL_EVENT_TIMEOUT)
        browser->runTimeOutEvent();
    // Live runs whether or not its time-out is armed, unlike the browser before it and the list
    // below.
    if (live)
        live->runTimeOutEvent();
    if (modeChange) {
        // A local copy, so a handler that changes the registered list does not invalidate this
        // backward walk.
        std::vector<BaseCtrl *> list = BaseCtrl::getEventCtrlList();
        for (auto ctrl = list.rbegin(); ctrl != list.rend(); ++ctrl)
            if ((*ctrl)->timeOutEventType == CTRL_EVENT_TIMEOUT)
                (*ctrl)->runTimeOutEvent();
        BaseCtrl::endCloseAllScreens();
    }
    screen_touch(true);
}

void EventDispatch::recorder(const MMSEvent &event)
{
    std::string status = event.getData("status"), value = event.getData("value");
    for (BaseCtrl *ctrl : BaseCtrl::getEventCtrlList())
        if (ctrl->recordEventType == CTRL_EVENT_RECORDER)
            ctrl->runRecordEvent(status, value);
    // The live screen is not in the event list and always comes last.
    BaseCtrl *live = BaseCtrl::findCtrlByName("LiveCtrl");
    if (live && live->recordEventType == CTRL_EVENT_RECORDER)
        live->runRecordEvent(status, value);
}

// Player events arrive through runRecordEvent too; a controller armed for both kinds can tell them
// apart only by the texts.
void EventDispatch::player(const MMSEvent &event)
{
    std::string status = event.getData("status"), value = event.getData("value");
    for (BaseCtrl *ctrl : BaseCtrl::getEventCtrlList())
        if (ctrl->playerEventType == CTRL_EVENT_PLAYER)
            ctrl->runRecordEvent(status, value);
}

void EventDispatch::shutdown()
{
    // The recorder closed for an orderly end of the program: no power-off.
    if (orderly_exit_requested())
        return;
    for (BaseCtrl *ctrl : BaseCtrl::getEventCtrlList()) {
        if (ctrl->shutDownEventType != CTRL_EVENT_SHUTDOWN)
            continue;
        // Set just before the system controller's own handler; controllers earlier in the list
        // still see the old value.
        if (ctrl == system_)
            Environment::getSysStatus()->shuttingDown = 1;
        ctrl->runShutDownEvent();
    }
}

void EventDispatch::onEvent(MMSEvent *event)
{
    const std::string &heading = event->getHeading();
    TRACE("SysCtrl", "event %s status \"%s\" value \"%s\"", heading.c_str(), event->getData("status").c_str(),
          event->getData("value").c_str());
    while (mutex_.trylock() != 0)
        msleep(kLockPollMs);
    set_event_busy(true);
    if (heading == "ZIVUDURUREVEDE.TIMEOUT")
        timeOut(false);
    else if (heading == "ZIVUDURUREVEDE.MODE")
        timeOut(true);
    else if (heading == "ZIVUDURUREVEDE.RECORDER")
        recorder(*event);
    else if (heading == "ZIVUDURUREVEDE.PLAYER")
        player(*event);
    else if (heading == "ZIVUDURUREVEDE.SHUTDOWN")
        shutdown();
    else if (heading == "ZIVUDURUREVEDE.PARKSHUTDOWN" && parkShutdown_)
        parkShutdown_();
    // Cleared before the unlock; the other way round, this false could overwrite the next sender's
    // true.
    set_event_busy(false);
    mutex_.unlock();
}
