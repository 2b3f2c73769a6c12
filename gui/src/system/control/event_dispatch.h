// The one receiver of the in-process "ZIVUDURUREVEDE" events: it hands each
// to the controllers that take it, one event at a time, on the thread that
// sent it.
#pragma once

#include <functional>

#include "mms/mmsevent.h"
#include "mms/mmstools.h"

class BaseCtrl;

class EventDispatch {
public:
    // system: the controller whose shutdown event sets SysStatus::shuttingDown;
    // parkShutdown runs for "ZIVUDURUREVEDE.PARKSHUTDOWN".
    EventDispatch(BaseCtrl *system, std::function<void()> parkShutdown);

    void onEvent(MMSEvent *event);
    MMSMutex &mutex() { return mutex_; }

private:
    void timeOut(bool modeChange);
    void recorder(const MMSEvent &event);
    void player(const MMSEvent &event);
    void shutdown();

    BaseCtrl *system_;
    std::function<void()> parkShutdown_;
    MMSMutex mutex_;
};
