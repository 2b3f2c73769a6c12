/*
 * Brings up the records, shared memory and message queue, then starts the recorder.
 * core_system_start must run before core_boot_sequence, which needs the queue client set there.
 * Inside it the order matters too, since later steps use the debug mode and settings that earlier
 * ones load.
 */
#include "system/services/core_startup.h"

#include "mms/mmsevent.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/recorder_boot.h"
#include "system/services/shared_segments.h"
#include "system/services/system_msgq.h"

namespace {

// The rear chip's report belongs to the camera controller; without it the
// board's two cameras are assumed.
constexpr int kAssumedCameras = 2;

void trace_event(MMSEvent *event)
{
    TRACE("main", "event %s status \"%s\" value \"%s\"", event->getHeading().c_str(),
          event->getData("status").c_str(), event->getData("value").c_str());
}

void subscribe_event_trace()
{
    // Static, so the signup outlives this function.
    static MMSEventSignup signup("main");
    signup.add("ZIVUDURUREVEDE");
    signup.getSignal().connect(sigc::ptr_fun(&trace_event));
    signup.executeSignup();
}

}  // namespace

void core_system_start()
{
    Environment *env = Environment::getInstance();
    // Taken before loadSysEnv, while the settings in memory are still the compiled defaults.
    env->backupSysEnv();
    create_osd_shm();
    auto *client = new SystemMsgQ();
    client->open();
    setSystemMsgQ(client);
    subscribe_event_trace();
    env->loadTinyStorage();
    // Must come before checkBootStorageKeys, which acts differently in debug mode.
    env->detectDebugMode();
    env->checkBootStorageKeys();
    env->loadSysEnv();
    SysEnv &record = *Environment::getSysEnv();
    // The version is stamped after loading, so a file with other numbers is rewritten.
    record.version = 1;
    record.versionMinor = 4;
    env->writeSysEnv(SYSENV_PATH, record);
    env->loadDebugConfig();
    if (record.lcdOffMode == 3)
        Environment::getSysStatus()->lcdOffMode3 = 1;
    create_lane_shm();
}

void core_boot_sequence()
{
    SystemMsgQ *client = getSystemMsgQ();
    if (!client || !run_recorder_handshake(*client, kAssumedCameras))
        ERROR_LINE("the recorder was not started");
}
