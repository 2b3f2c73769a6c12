/*
 * Launches the recorder and feeds it the stored settings over the system queue. startup_config
 * turns the settings into an ordered list, and run_recorder_handshake sends it between starting
 * the process and starting the receive thread. The process id lands in recorderPid, which the
 * orderly exit reads.
 */
#include "system/services/recorder_boot.h"

#include "mms/mmstools.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/orderly_exit.h"
#include "system/services/system_msgq.h"

const char *const RECORDER_PROGRAM = "./bin/vidrec";

namespace {

constexpr unsigned kThreadStartPollMs = 10;

}  // namespace

std::vector<ConfigMessage> startup_config(int cameras)
{
    SysEnv &env = *Environment::getSysEnv();
    SysStatus &status = *Environment::getSysStatus();
    const TinyStorage &tiny = *Environment::getTinyStorage();
    if (env.lowVoltCut == 4)
        status.acc = 1;
    // The mode is 0 with the lane switch off, else the speed choice plus one: ldwsSpeed 2 gives
    // mode 3. It is written back to the settings in memory as well as sent.
    env.ldwsMode = env.ldwsOn ? env.ldwsSpeed + 1 : 0;
    return {
        {MSG_UI_SET_TIMEZONE, tiny.timeZone},
        {MSG_UI_SET_PARK_REARCAM, env.parkRearCam},
        {MSG_UI_SET_FRONT_FPS, env.frontFps30 == 1 ? 30 : 15},
        {MSG_UI_SET_REAR_FPS, env.rearFps30 == 1 ? 30 : 15},
        {MSG_UI_SET_CAMERA_COUNT, cameras},
        {MSG_UI_SET_ACC, status.acc},
        {MSG_UI_SET_MOTION_SENSITIVITY, env.motionSens},
        {MSG_UI_PARK_GSENSOR_SENSORTIVITY, env.parkGSens},
        {MSG_UI_GSENSOR_SENSORTIVITY, env.driveGSens},
        {MSG_UI_LDWS_TOP, env.ldwsT},
        {MSG_UI_LDWS_BOTTOM, env.ldwsB},
        {MSG_UI_LDWS_LEFT, env.ldwsLT},
        {MSG_UI_LDWS_RIGHT, env.ldwsRT},
        {MSG_UI_LDWS_OFFSET_X, env.offX},
        {MSG_UI_LDWS_OFFSET_Y, env.offY},
        {MSG_UI_LDWS_APPLY, 0},
        {MSG_UI_LDWS_MODE, env.ldwsMode},
        {MSG_UI_SET_TIMELAPSE, env.timeLapse},
    };
}

pid_t start_recorder()
{
    pid_t pid = executeCmd(RECORDER_PROGRAM);
    if (pid <= 0) {
        ERROR_LINE("cannot start %s", RECORDER_PROGRAM);
        return -1;
    }
    // From here a stop request addresses the recorder instead of ending this program at once.
    recorderPid = pid;
    return pid;
}

bool run_recorder_handshake(SystemMsgQ &client, int cameras)
{
    if (start_recorder() < 0)
        return false;
    client.flushQ(MSGQ_UI);
    for (const ConfigMessage &message : startup_config(cameras))
        sendQ(MSGQ_SYSTEM, message.id, message.value);
    client.start();
    // Polled so that the completion message goes out only once the receive thread runs and can
    // take what the recorder sends afterwards.
    while (!client.isRunning())
        msleep(kThreadStartPollMs);
    sendQ(MSGQ_SYSTEM, MSG_UI_CFG_COMPLETE, 0);
    return true;
}
