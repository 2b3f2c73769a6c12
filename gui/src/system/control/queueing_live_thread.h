// The live screen's request queue: codes posted from any thread reach the
// live screen one at a time, in order, on this queue's thread.  Touch
// actions and refreshes are dropped while a code is in hand, everything
// once the program shuts down, and the menu opens only when the mode
// controller is idle.
#pragma once

#include "base/live_queue.h"
#include "system/services/queueing_thread.h"

class QueueingLiveThread : public LiveRequestQueue, public QueueingThread {
public:
    static constexpr int32_t kWaitSeconds = 60;

    // Created, started and registered as the live queue on the first call.
    static QueueingLiveThread *getInstance();

    explicit QueueingLiveThread(int32_t waitSeconds);
    ~QueueingLiveThread() override { stop(); }

    bool push(int32_t code) override;
    bool isBusy() const override { return isHanding(); }
    bool isQueued(int32_t code) const override { return QueueingThread::isQueued(code); }

    // Codes dropped while another is in hand.
    static bool droppedWhileBusy(int32_t code);

protected:
    void deliver(int32_t code) override;

private:
    void openMenu();
};
