// Start-up steps of the live view: the root window and the live screen,
// then the live screen shown.  Until the system controller is built in,
// the live screen takes the recorder statuses and display time-outs
// straight from their framework events.
#include "base/base_ctrl.h"
#include "gui/live/live_ctrl.h"
#include "gui/live/live_startup.h"
#include "gui/live/live_video.h"
#include "mms/mmsevent.h"
#include "sysio/console.h"
#include "system/services/startup_tree.h"
#include "system/services/system_msgq.h"
#include "utils/display_timer.h"

namespace {

constexpr const char *kMainDialog = "share/script/main.xml";

void on_core_event(MMSEvent *event)
{
    BaseCtrl *live = BaseCtrl::findCtrlByName("LiveCtrl");
    const std::string &heading = event->getHeading();
    if (heading == EVENT_RECORDER) {
        const std::string word = event->getData("status");
        const std::string value = event->getData("value");
        for (BaseCtrl *ctrl : BaseCtrl::getEventCtrlList())
            if (ctrl->recordEventType == CTRL_EVENT_RECORDER)
                ctrl->runRecordEvent(word, value);
        if (live && live->recordEventType == CTRL_EVENT_RECORDER)
            live->runRecordEvent(word, value);
    } else if (heading == EVENT_TIMEOUT && live) {
        live->runTimeOutEvent();
    }
}

}  // namespace

void live_take_core_events()
{
    static MMSEventSignup signup("LiveCtrl");
    static bool subscribed = false;
    if (subscribed)
        return;
    subscribed = true;
    signup.add(EVENT_RECORDER);
    signup.add(EVENT_TIMEOUT);
    signup.getSignal().connect(sigc::ptr_fun(&on_core_event));
    signup.executeSignup();
    connect_display_timer();
}

namespace {

void create_live_screen()
{
    if (!BaseCtrl::loadRootWindow(kMainDialog))
        ERROR_LINE("no root window: the screens stay without windows");
    if (!has_start_step(StartStage::SystemCtrl))
        live_take_core_events();
    live_connect_video();
    new LiveCtrl();
}

void show_live_screen()
{
    BaseCtrl *live = BaseCtrl::findCtrlByName("LiveCtrl");
    if (live)
        live->showScreen(true);
}

}  // namespace

DASHUI_START_STEP(StartStage::LiveScreen, "LiveCtrl", create_live_screen);
DASHUI_START_STEP(StartStage::ShowLive, "LiveCtrl::showScreen", show_live_screen);
