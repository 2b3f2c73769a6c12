/*
 * Filters codes as they are posted and hands accepted ones to the live screen through the output
 * signal. push() judges by the shutdown flag and the code in hand; deliver() later routes the menu
 * code through openMenu(), which looks at the mode controller at that moment.
 */
#include "system/control/queueing_live_thread.h"

#include "base/mode_port.h"
#include "system/control/mode_ctrl.h"
#include "system/services/environment.h"

QueueingLiveThread *QueueingLiveThread::getInstance()
{
    // The static's initializer runs once, even when several threads race for the first call.
    static QueueingLiveThread *instance = [] {
        auto *queue = new QueueingLiveThread(kWaitSeconds);
        queue->start();
        set_live_queue(queue);
        return queue;
    }();
    return instance;
}

QueueingLiveThread::QueueingLiveThread(int32_t waitSeconds)
    : QueueingThread("QueueingLiveThread", waitSeconds)
{}

bool QueueingLiveThread::droppedWhileBusy(int32_t code)
{
    // Codes not listed, such as LIVE_TVOUT_DETECT, are queued even while another is in hand.
    switch (code) {
    case LIVE_MANUAL_EVENT:
    case LIVE_OPEN_MENU:
    case LIVE_TOGGLE_MIC:
    case LIVE_TOGGLE_PARKING:
    case LIVE_TOGGLE_TVOUT:
    case LIVE_REFRESH:
    case LIVE_CHANGE_VIEW: return true;
    default: return false;
    }
}

bool QueueingLiveThread::push(int32_t code)
{
    if (Environment::getSysStatus()->shuttingDown)
        return false;
    if (isBusy() && droppedWhileBusy(code))
        return false;
    enqueue(code);
    return true;
}

void QueueingLiveThread::openMenu()
{
    ModeCtrl *mode = ModeCtrl::find();
    // A mode change waiting or running keeps the menu shut.
    if (mode && (!mode->isQueueEmpty() || mode->isBusy()))
        return;
    SysStatus &status = *Environment::getSysStatus();
    status.menuBusy = 1;
    // Sets the mode hold; the live screen's handler makes the second call.
    mode_request(MODE_STOP, 1);
    output.emit(LIVE_OPEN_MENU);
    status.menuBusy = 0;
}

void QueueingLiveThread::deliver(int32_t code)
{
    if (code == LIVE_OPEN_MENU)
        openMenu();
    else
        output.emit(code);
}
