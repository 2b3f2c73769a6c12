// Framework events reach the controllers that take their kind, in the
// order they registered; the time-out's hooks run around its controllers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base_ctrl.h"
#include "mms/mmsevent.h"

namespace {

// Sends events by heading through dispatch_event and checks who is called and in what order.
// Controllers choose their kinds through their event type fields and are reached through
// eventCtrlList. The controllers and the time-out hooks append to the same g_calls, so one vector
// shows how their calls interleave.
std::vector<std::string> g_calls;

class Recording : public BaseCtrl {
public:
    explicit Recording(const char *name) : BaseCtrl(name) {}
    void runMicomEvent(MMSEvent *) override { g_calls.push_back(name_ + " micom"); }
    void runRecordEvent(const std::string &status, const std::string &value) override
    {
        g_calls.push_back(name_ + " record " + status + " " + value);
    }
    void runTimeOutEvent(int argument) override
    {
        g_calls.push_back(name_ + " timeout " + std::to_string(argument));
    }
    void runShutDownEvent() override { g_calls.push_back(name_ + " shutdown"); }
};

TEST(BaseEvents, EachKindToItsControllers)
{
    // The second controller takes only the shutdown kind, so it must stay silent for the other
    // kinds and come after the first one in the SHUTDOWN case.
    Recording all("all"), shutdownOnly("down");
    all.micomEventType = CTRL_EVENT_MICOM;
    all.recordEventType = CTRL_EVENT_RECORDER;
    all.timeOutEventType = CTRL_EVENT_TIMEOUT;
    all.shutDownEventType = CTRL_EVENT_SHUTDOWN;
    shutdownOnly.shutDownEventType = CTRL_EVENT_SHUTDOWN;
    eventCtrlList() = {&all, &shutdownOnly};
    EventHooks hooks;
    hooks.beforeTimeOut = [] { g_calls.push_back("popup hidden"); };
    hooks.afterTimeOut = [] { g_calls.push_back("touch on"); };
    // A heading that merely begins with a known kind, such as SHUTDOWNX, or that has no kind at
    // all must reach neither controllers nor hooks, hence the empty lists.
    struct Case {
        const char *heading;
        std::vector<std::string> calls;
    } cases[] = {
        {"ZIVUDURUREVEDE.MICOM", {"all micom"}},
        {"ZIVUDURUREVEDE.TIMEOUT", {"popup hidden", "all timeout 0", "touch on"}},
        {"ZIVUDURUREVEDE.RECORDER", {"all record rec 7"}},
        {"ZIVUDURUREVEDE.SHUTDOWN", {"all shutdown", "down shutdown"}},
        {"ZIVUDURUREVEDE.SHUTDOWNX", {}},
        {"ZIVUDURUREVEDE", {}},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        MMSEvent event(c.heading);
        event.setData("status", "rec");
        event.setData("value", "7");
        dispatch_event(&event, hooks);
        EXPECT_EQ(g_calls, c.calls) << c.heading;
    }
    // The list holds the addresses of two locals, so it must be emptied before they go out of
    // scope.
    eventCtrlList().clear();
}

}  // namespace
