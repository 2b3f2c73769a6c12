/*
 * Routes a framework event by its heading to the controllers in one shared list, in list order. A
 * controller gets a kind only while its matching type field holds that kind's constant; the fields
 * start at 0, so a new controller gets none. Other headings are ignored.
 */
#include "base/base_ctrl.h"

#include "mms/mmsevent.h"

std::vector<BaseCtrl *> &eventCtrlList()
{
    static std::vector<BaseCtrl *> list;
    return list;
}

void dispatch_event(MMSEvent *event, const EventHooks &hooks)
{
    const std::string &heading = event->getHeading();
    if (heading == "ZIVUDURUREVEDE.MICOM") {
        // Walks the live list, so a handler must not add or remove controllers while it runs.
        for (BaseCtrl *ctrl : eventCtrlList())
            if (ctrl->micomEventType == CTRL_EVENT_MICOM)
                ctrl->runMicomEvent(event);
    } else if (heading == "ZIVUDURUREVEDE.TIMEOUT") {
        // Calling an empty std::function throws, so an unset hook is skipped.
        if (hooks.beforeTimeOut)
            hooks.beforeTimeOut();
        for (BaseCtrl *ctrl : eventCtrlList())
            if (ctrl->timeOutEventType == CTRL_EVENT_TIMEOUT)
                ctrl->runTimeOutEvent(0);
        if (hooks.afterTimeOut)
            hooks.afterTimeOut();
    } else if (heading == "ZIVUDURUREVEDE.RECORDER") {
        for (BaseCtrl *ctrl : eventCtrlList())
            if (ctrl->recordEventType == CTRL_EVENT_RECORDER)
                ctrl->runRecordEvent(event->getData("status"), event->getData("value"));
    } else if (heading == "ZIVUDURUREVEDE.SHUTDOWN") {
        for (BaseCtrl *ctrl : eventCtrlList())
            if (ctrl->shutDownEventType == CTRL_EVENT_SHUTDOWN)
                ctrl->runShutDownEvent();
    }
}
