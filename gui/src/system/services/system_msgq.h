// This program's end of the queue shared with the recorder: commands go to
// the recorder's system loop, and on its own thread everything the
// recorder reports to MSGQ_UI becomes a framework event.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "mms/mmsthread.h"
#include "mms/mmstools.h"
#include "system/services/msgq_record.h"

extern const char *const EVENT_RECORDER;  // "ZIVUDURUREVEDE.RECORDER"
extern const char *const EVENT_PLAYER;    // "ZIVUDURUREVEDE.PLAYER"
extern const char *const EVENT_LDWS;      // "ZIVUDURUREVEDE.LDWS"
extern const char *const EVENT_SHUTDOWN;  // "ZIVUDURUREVEDE.SHUTDOWN"

class SystemMsgQ : public MMSThread {
public:
    SystemMsgQ();

    // Opens (creating if needed) the queue; always 1.
    int open();
    // Bytes received after the type, or -1.
    int recvQ(MsgqRecord &record, int32_t mtype, int nowait);
    int flushQ(int32_t mtype);
    // One non-blocking send without the lock; 0 or -1.
    int sendRaw(const MsgqRecord &record);
    // Sends MSG_UI_SET_ALPHABLEND only when value differs from the cache.
    void sendAlphaBlend(int value, std::atomic<uint8_t> &cache);
    // Ends the receive loop as if the recorder had closed.
    void Quit();

    // Raises the event of one message from the recorder; false when the id
    // is not one that raises an event.  MSG_UI_CLOSED_VIDREC sets the quit
    // flag instead.
    bool dispatch(const MsgqRecord &record);
    bool quitRequested() const { return quit; }
    MMSMutex &sendMutex() { return mutex; }
    const std::string &getName() const { return name; }

    void threadMain() override;

private:
    bool receiveOne(MsgqRecord &record);
    void reopenAfter(const char *what);

    bool quit = false;
    std::string name = "SystemMsgQ";
    MMSMutex mutex;
    std::atomic<int> queueId{-1};
};

// The one client, kept by whoever created it (the system controller).
SystemMsgQ *getSystemMsgQ();
void setSystemMsgQ(SystemMsgQ *client);

// Every command of the program: record {mtype, id, value}, sent under the
// send mutex; 0, or -1 after the "msgsnd error" line.
int sendQ(int32_t mtype, int32_t id, int32_t value);
// The same with a text (the player's file path); a text that does not fit
// the record's 63 characters is refused with an error line, never cut.
int sendQ(int32_t mtype, int32_t id, const char *text);
