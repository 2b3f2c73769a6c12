// The updater's controller base: a name for the log, the kinds of
// framework event a controller takes, and the registry the event handler
// walks.  SysCtrl is the program's only controller.
#pragma once

#include <functional>
#include <string>
#include <vector>

class MMSEvent;

constexpr int CTRL_EVENT_MICOM = 1;
constexpr int CTRL_EVENT_RECORDER = 3;
constexpr int CTRL_EVENT_TIMEOUT = 4;
constexpr int CTRL_EVENT_SHUTDOWN = 5;

class BaseCtrl {
public:
    explicit BaseCtrl(const char *name) : name_(name) {}
    virtual ~BaseCtrl() = default;

    const std::string &getName() const { return name_; }

    virtual void runMicomEvent(MMSEvent *) {}
    virtual void runRecordEvent(const std::string &, const std::string &) {}
    virtual void runTimeOutEvent(int) {}
    virtual void runShutDownEvent() {}

    int micomEventType = 0;
    int recordEventType = 0;
    int timeOutEventType = 0;
    int shutDownEventType = 0;

protected:
    std::string name_;
};

// The controllers that take events, in the order they registered.
std::vector<BaseCtrl *> &eventCtrlList();

// Hands a "ZIVUDURUREVEDE.*" event to every registered controller that
// takes its kind; before the time-out's controllers run, beforeTimeOut
// does (the popup goes), and afterTimeOut after them (the touch panel
// comes back).
struct EventHooks {
    std::function<void()> beforeTimeOut;
    std::function<void()> afterTimeOut;
};
void dispatch_event(MMSEvent *event, const EventHooks &hooks);
