// Shared pieces of the system side's tests: waiting for a condition, and a
// queue client of the test's own so commands to the recorder can be read.
#pragma once

#include <sys/msg.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"
#include "testsupport/eventually.h"

namespace systest {

inline bool eventually(const std::function<bool()> &done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    return testsupport::eventually(done, limit);
}

// The program's queue client on the test's key offset, with a recording
// recorder in drive mode and no popups (display off).
inline SystemMsgQ *open_client()
{
    auto *client = new SystemMsgQ();
    client->open();
    setSystemMsgQ(client);
    SysStatus &s = *Environment::getSysStatus();
    s.recorderOn = 1;
    s.recMode = 1;
    s.acc = 1;
    s.lcdOff = 1;
    s.liveShown = 1;
    s.menuBusy = 0;
    s.restartPending = 0;
    s.rearCamOn = 1;
    s.osdState = 0;
    return client;
}

inline void close_client(SystemMsgQ *client)
{
    setSystemMsgQ(nullptr);
    delete client;
    int id = plat_msgget(MSGQ_KEY, 0);
    if (id >= 0)
        msgctl(id, IPC_RMID, nullptr);
    Environment::getSysStatus()->lcdOff = 0;
}

}  // namespace systest
