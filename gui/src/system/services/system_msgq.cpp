/*
 * Sends commands to the recorder and turns its reports into framework events, both over one System
 * V message queue. The sendQ functions fill a record and pass it to send_locked, which holds the
 * client's mutex while sendRaw encodes and sends it. In the other direction threadMain loops over
 * receiveOne and dispatch, which finds the message id in kMappings and raises the event of that
 * row. setSystemMsgQ has to run before sendQ can send, and open before the loop can receive. The
 * loop ends on the closed message, which Quit posts as well.
 */
#include "system/services/system_msgq.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "mms/mmsevent.h"
#include "platform/platform.h"
#include "sysio/console.h"
#include "system/services/orderly_exit.h"

const char *const EVENT_RECORDER = "ZIVUDURUREVEDE.RECORDER";
const char *const EVENT_PLAYER = "ZIVUDURUREVEDE.PLAYER";
const char *const EVENT_LDWS = "ZIVUDURUREVEDE.LDWS";
const char *const EVENT_SHUTDOWN = "ZIVUDURUREVEDE.SHUTDOWN";

namespace {

constexpr size_t kBody = MSGQ_RECORD_SIZE - 4;
constexpr unsigned kReopenWaitMs = 1000;

// The atomic pointer lets one thread set the client while another sends. It does not own the
// object.
std::atomic<SystemMsgQ *> g_client{nullptr};

enum class Value { None, Number, Text };

// One row ties a message id to an event. Number passes on the value carried by the message, Text
// uses the fixed text of the row, and None sets no value, so text is null outside the Text rows.
struct Mapping {
    int32_t id;
    bool logged;
    const char *const *heading;
    const char *status;
    Value value;
    const char *text;
};

// The Text rows share the status "rec" and differ in their value: MSG_UI_REC_MOTEND gives "rec"
// with "motend". An id without a row raises no event.
const Mapping kMappings[] = {
    {MSG_UI_RECORDER_INITIALIZE, true, &EVENT_RECORDER, "initialize", Value::None, nullptr},
    {MSG_UI_ACC_NOTEQUAL, true, &EVENT_RECORDER, "accnotequal", Value::None, nullptr},
    {MSG_UI_REC_STOP_CFM, true, &EVENT_RECORDER, "stopcfm", Value::None, nullptr},
    {MSG_UI_REC_RESTART_CFM, true, &EVENT_RECORDER, "startcfm", Value::None, nullptr},
    {MSG_UI_SET_TVOUT_CFM, true, &EVENT_RECORDER, "tvoutcfm", Value::None, nullptr},
    {MSG_UI_SWITCH_RECMODE_RRESTART_PRE_CFM, true, &EVENT_RECORDER, "rrestartcfm", Value::None, nullptr},
    {MSG_UI_SWITCH_PARK_CFM, true, &EVENT_RECORDER, "parking", Value::None, nullptr},
    {MSG_UI_SWITCH_NOR_CFM, true, &EVENT_RECORDER, "drive", Value::None, nullptr},
    {MSG_UI_PLAYER_SWITCH_CFM, false, &EVENT_PLAYER, "switch", Value::Number, nullptr},
    {MSG_UI_PLAYER_END, false, &EVENT_PLAYER, "stop", Value::None, nullptr},
    {MSG_UI_PLAYER_STOP, false, &EVENT_PLAYER, "quit", Value::None, nullptr},
    {MSG_UI_PLAYER_POS, false, &EVENT_PLAYER, "pos", Value::Number, nullptr},
    {MSG_UI_PLAYER_FPS, false, &EVENT_PLAYER, "fps", Value::Number, nullptr},
    {MSG_UI_PLAYER_FRAMES, false, &EVENT_PLAYER, "frames", Value::Number, nullptr},
    {MSG_UI_PLAYER_CAPTURE_CFM, false, &EVENT_PLAYER, "capture", Value::None, nullptr},
    {MSG_UI_DISK_READONLY, true, &EVENT_RECORDER, "readonly", Value::None, nullptr},
    {MSG_UI_REC_READY, true, &EVENT_RECORDER, "ready", Value::None, nullptr},
    {MSG_UI_REC_NOR, false, &EVENT_RECORDER, "rec", Value::Text, "nor"},
    {MSG_UI_REC_NOREND, false, &EVENT_RECORDER, "rec", Value::Text, "norend"},
    {MSG_UI_REC_MOT, false, &EVENT_RECORDER, "rec", Value::Text, "mot"},
    {MSG_UI_REC_MOTEND, false, &EVENT_RECORDER, "rec", Value::Text, "motend"},
    {MSG_UI_REC_EVT, false, &EVENT_RECORDER, "rec", Value::Text, "evt"},
    {MSG_UI_REC_EVTEND, false, &EVENT_RECORDER, "rec", Value::Text, "evtend"},
    {MSG_UI_REC_CAPEND, false, &EVENT_RECORDER, "rec", Value::Text, "capend"},
    {MSG_UI_LDWS_ENABLE, false, &EVENT_LDWS, "ldenable", Value::Number, nullptr},
    {MSG_UI_LDWS_WARNING, false, &EVENT_LDWS, "ldwarning", Value::Number, nullptr},
    {MSG_UI_LDWS_FCWARNING, false, &EVENT_LDWS, "fcwarning", Value::Number, nullptr},
    {MSG_UI_REC_CRASH, false, &EVENT_RECORDER, "crash", Value::None, nullptr},
};

const Mapping *find_mapping(int32_t id)
{
    for (const Mapping &mapping : kMappings)
        if (mapping.id == id)
            return &mapping;
    return nullptr;
}

// Sends one record under the send mutex; prints the failure line as a
// trace line of the queue with the sender's function and line.
int send_locked(SystemMsgQ *client, const MsgqRecord &record, const char *function, int line)
{
    // Until setSystemMsgQ has been called a command is refused here, before a null client's mutex
    // is touched.
    if (!client) {
        console_trace("SystemMsgQ", function, line, "no queue client");
        return -1;
    }
    client->sendMutex().lock();
    int result = client->sendRaw(record);
    client->sendMutex().unlock();
    if (result != 0)
        console_trace(client->getName().c_str(), function, line, "msgsnd error");
    return result;
}

}  // namespace

SystemMsgQ::SystemMsgQ() : MMSThread("MMSThread", 0, true) {}

int SystemMsgQ::open()
{
    // IPC_CREAT takes an existing queue or makes a new one, so it does not matter which program
    // starts first. After a failure here msgrcv fails too, and reopenAfter tries again.
    queueId = plat_msgget(MSGQ_KEY, IPC_CREAT | 0666);
    orderly_exit_set_queue(queueId);
    return 1;
}

int SystemMsgQ::recvQ(MsgqRecord &record, int32_t mtype, int nowait)
{
    // Zeroed so that fields a short message does not reach are decoded from zeros.
    uint8_t image[MSGQ_RECORD_SIZE]{};
    // MSG_NOERROR cuts an oversized message to the buffer. Without it msgrcv fails with E2BIG and
    // leaves the message queued, to fail again on the next call.
    int flags = MSG_NOERROR | (nowait ? IPC_NOWAIT : 0);
    ssize_t got = plat_msgrcv(queueId, image, MSGQ_RECORD_SIZE, mtype, flags);
    if (got < 0)
        return -1;
    record = msgq_record_decode(image);
    return int(got);
}

int SystemMsgQ::flushQ(int32_t mtype)
{
    MsgqRecord record;
    // Non-blocking reads discard messages of this type until one returns -1, as an empty queue
    // does.
    while (recvQ(record, mtype, 1) >= 0) {
    }
    return 1;
}

int SystemMsgQ::sendRaw(const MsgqRecord &record)
{
    uint8_t image[MSGQ_RECORD_SIZE];
    msgq_record_encode(record, image);
    // With IPC_NOWAIT a full queue gives -1 at once; a waiting send would hold the send mutex and
    // block the other senders.
    return plat_msgsnd(queueId, image, MSGQ_RECORD_SIZE, IPC_NOWAIT) == 0 ? 0 : -1;
}

void SystemMsgQ::sendAlphaBlend(int value, std::atomic<uint8_t> &cache)
{
    if (value == cache.load())
        return;
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_ALPHABLEND, value);
    cache = static_cast<uint8_t>(value);
}

void SystemMsgQ::Quit()
{
    MsgqRecord record;
    record.mtype = MSGQ_UI;
    record.id = MSG_UI_CLOSED_VIDREC;
    // Posting to MSGQ_UI wakes a receive thread blocked in msgrcv, which setting the flag from
    // here would not do.
    send_locked(this, record, "Quit", __LINE__);
}

bool SystemMsgQ::dispatch(const MsgqRecord &record)
{
    if (record.id == MSG_UI_CLOSED_VIDREC) {
        TRACE(name.c_str(), "MSG_UI_CLOSED_VIDREC");
        quit = true;
        return false;
    }
    const Mapping *mapping = find_mapping(record.id);
    if (!mapping)
        return false;
    if (mapping->logged)
        TRACE(name.c_str(), "%s", msg_id_name(mapping->id));
    MMSEvent event(*mapping->heading);
    event.setData("status", mapping->status);
    if (mapping->value == Value::Number)
        event.setData("value", std::to_string(record.value));
    else if (mapping->value == Value::Text)
        event.setData("value", mapping->text);
    event.send();
    return true;
}

void SystemMsgQ::reopenAfter(const char *what)
{
    // errno is used first, before msleep or msgget can change it.
    ERROR_LINE("%s: %s; the queue is opened again", what, strerror(errno));
    // The pause keeps a lasting failure from making the receive loop spin.
    msleep(kReopenWaitMs);
    queueId = plat_msgget(MSGQ_KEY, IPC_CREAT | 0666);
}

bool SystemMsgQ::receiveOne(MsgqRecord &record)
{
    int got = recvQ(record, MSGQ_UI, 0);
    if (got < 0) {
        // A signal that interrupts msgrcv leaves the queue usable, so the caller's loop just tries
        // again.
        if (errno != EINTR)
            reopenAfter("msgrcv");
        return false;
    }
    if (size_t(got) < kBody) {
        ERROR_LINE("message of %d bytes dropped", got);
        return false;
    }
    return true;
}

void SystemMsgQ::threadMain()
{
    TRACE(name.c_str(), "SystemMsgQ Running");
    while (!quit) {
        MsgqRecord record;
        if (receiveOne(record))
            dispatch(record);
    }
    MMSEvent shutdown(EVENT_SHUTDOWN);
    shutdown.send();
}

SystemMsgQ *getSystemMsgQ() { return g_client; }
void setSystemMsgQ(SystemMsgQ *client) { g_client = client; }

int sendQ(int32_t mtype, int32_t id, int32_t value)
{
    MsgqRecord record;
    record.mtype = mtype;
    record.id = id;
    record.value = value;
    return send_locked(g_client, record, "sendQ", __LINE__);
}

int sendQ(int32_t mtype, int32_t id, const char *text)
{
    MsgqRecord record;
    record.mtype = mtype;
    record.id = id;
    size_t length = strlen(text);
    // The terminating null has to fit as well: 63 characters pass, 64 are refused.
    if (length >= MSGQ_TEXT_SIZE) {
        ERROR_LINE("text of %zu characters does not fit the message, not sent: %s", length, text);
        return -1;
    }
    memcpy(record.text, text, length + 1);
    return send_locked(g_client, record, "sendQ", __LINE__);
}
