/*
 * Carries out changes of the recorder's mode, one request at a time. A request is queued only
 * while nothing else is in hand; the mode thread then passes its code to onQueuingCallback, which
 * picks a handler. The handler prepares the screen and the rear camera, sends its message with
 * armAndSend and blocks in waitConfirm. The recorder's answer arrives in runRecordEvent on another
 * thread and clears confirmPending, which lets the handler go on. The waits are bounded, except
 * the one for the player, and the destructor cuts them short through closing.
 */
#include "system/control/mode_ctrl.h"

#include "device_one/board_lines.h"
#include "device_one/camera.h"
#include "base/live_queue.h"
#include "base/screen_devices.h"
#include "mms/mmsevent.h"
#include "mms/mmstools.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"
#include "system/services/logger.h"
#include "system/services/startup_tree.h"
#include "system/services/system_msgq.h"
#include "sysio/console.h"

namespace {

constexpr unsigned kPlayerWaitMs = 1000;
constexpr unsigned kPopupSettleMs = 100;
constexpr unsigned kViewSettleMs = 150;
constexpr unsigned kIdleStepMs = 10;
constexpr const char *kParkingSound = "share/sound/005.pcm";
constexpr const char *kEnterParking = "share/images/msgbox/enter_parking.png";

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

// Like the other port functions, this looks the controller up at each call: with none registered,
// a request is refused, a wait returns at once and a query answers false.
bool mode_port_request(int32_t mode, int32_t toggle)
{
    ModeCtrl *ctrl = ModeCtrl::find();
    return ctrl && ctrl->request(mode, toggle) == 1;
}

void mode_port_wait_idle()
{
    if (ModeCtrl *ctrl = ModeCtrl::find())
        ctrl->waitIdle();
}

bool mode_port_is_busy()
{
    const ModeCtrl *ctrl = ModeCtrl::find();
    return ctrl && ctrl->isBusy();
}

void mode_port_set_player_active(bool active)
{
    if (ModeCtrl *ctrl = ModeCtrl::find())
        ctrl->setPlayerActive(active);
}

bool mode_port_player_active()
{
    const ModeCtrl *ctrl = ModeCtrl::find();
    return ctrl && ctrl->isPlayerActive();
}

void send(int32_t id, int32_t value) { sendQ(MSGQ_SYSTEM, id, value); }

}  // namespace

const char *mode_request_label(int32_t code)
{
    switch (code) {
    case MODE_STOP: return "MODE_STOP:  ";
    case MODE_START: return "MODE_START: ";
    case MODE_RCAMIN: return "MODE_RCAMIN:";
    case MODE_RCAMOUT: return "MODE_RCAMOUT";
    case MODE_ACCHI: return "MODE_ACCHI: ";
    case MODE_ACCLO: return "MODE_ACCLO: ";
    case MODE_ACCNOTEQUAL: return "MODE_ACCNOTEQUAL:";
    default: return nullptr;
    }
}

ModeCtrl::ModeCtrl()
{
    name = "ModeCtrl";
    addToCtrlList();
    addToEventCtrlList();
    modeThread = std::make_unique<QueueingModeThread>(kWaitSeconds);
    // Connected before the thread starts, so no code can be handed over without a receiver. The
    // port is installed last, once the thread is running.
    modeThread->output.connect(sigc::mem_fun(*this, &ModeCtrl::onQueuingCallback));
    modeThread->start();
    while (!modeThread->isRunning())
        msleep(1);
    enableRecordEvent();
    install_mode_port({mode_port_request, mode_port_wait_idle, mode_port_is_busy, mode_port_set_player_active,
                       mode_port_player_active});
}

ModeCtrl::~ModeCtrl()
{
    // Emptied first, so no new call comes in through the port while the thread is being ended.
    install_mode_port({});
    // The request in hand stops waiting and none follows: the mode thread
    // ends while everything it calls into is still here.
    closing = true;
    modeThread->stop();
    modeThread.reset();
}

ModeCtrl *ModeCtrl::find() { return dynamic_cast<ModeCtrl *>(findCtrlByName("ModeCtrl")); }

int ModeCtrl::request(int32_t code, int32_t toggle)
{
    // Tested and queued under the queue's lock, so two callers can never
    // both find the controller idle.
    bool queued = modeThread->enqueueIf(code, [&](bool idle) {
        // The toggle takes effect even when the request is refused. With hold 0, a toggle of 1
        // sets hold to 1 and this request is turned away; the next nonzero toggle clears hold, and
        // that same request may be queued.
        if (toggle != 0)
            hold = hold ? 0 : toggle;
        return hold == 0 && idle && currentRequest == 0;
    });
    return queued ? 1 : 0;
}

void ModeCtrl::waitIdle()
{
    // Gives up after 5001 steps of 10 ms, about 50 seconds, so a return does not prove that the
    // controller is idle.
    for (int step = 0; step < kIdleSteps && isBusy(); step++)
        msleep(kIdleStepMs);
}

void ModeCtrl::waitLiveShown()
{
    // Counts its own sleeps, 3000 of 10 ms at the limit; the caller goes on even if the live view
    // never appeared.
    for (unsigned waited = 0; !status().liveShown && !closing; waited += kIdleStepMs) {
        if (waited >= kLiveShownLimitMs) {
            ERROR_LINE("the live view was not shown within %u ms", kLiveShownLimitMs);
            return;
        }
        msleep(kIdleStepMs);
    }
}

void ModeCtrl::waitConfirm()
{
    for (unsigned waited = 0; confirmPending && !closing; waited += kConfirmStepMs) {
        if (waited >= confirmLimitMs) {
            ERROR_LINE("no confirmation from the recorder within %u ms", unsigned(confirmLimitMs));
            // Disarmed on expiry, or the next request would begin by waiting for the same lost
            // answer.
            confirmPending = 0;
            return;
        }
        msleep(kConfirmStepMs);
    }
}

void ModeCtrl::armAndSend(int32_t id, int32_t value)
{
    // Armed before sending: the answer may arrive before sendQ returns, and arming afterwards
    // would bring back a wait already answered.
    confirmPending = 1;
    if (sendQ(MSGQ_SYSTEM, id, value) != 0) {
        confirmPending = 0;
        ERROR_LINE("%s not sent: no confirmation awaited", msg_id_name(id));
    }
}

void ModeCtrl::alphaOff()
{
    if (SystemMsgQ *client = getSystemMsgQ())
        client->sendAlphaBlend(0, status().osdState);
}

void ModeCtrl::sendModeEvent()
{
    stopDisplayTimeOut();
    // EventDispatch answers this heading by running the time-outs with all screens being closed.
    MMSEvent event("ZIVUDURUREVEDE.MODE");
    event.setData("MODE", "CHANGE");
    event.send();
}

void ModeCtrl::showLiveFirst()
{
    status().liveReady = 1;
    sendModeEvent();
    waitLiveShown();
    // Set again, so it is 1 on return whatever happened to it during the wait.
    status().liveReady = 1;
}

void ModeCtrl::showStatusPopup(const char *image, int seconds)
{
    if (status().lcdOff)
        return;
    MsgBox::getInstance()->ShowFull(image, false, MSGBOX_STATUS, seconds);
    screen_refresh_once();
    msleep(kPopupSettleMs);
    // The backlight comes last, after the popup is drawn and has settled, so the earlier picture
    // is not lit up.
    screen_backlight(true);
}

void ModeCtrl::onQueuingCallback(int32_t code)
{
    // The handlers wait for what they arm, so this normally returns at once.
    waitConfirm();
    stopDisplayTimeOut();
    screen_touch(false);
    INFO("========> START");
    currentRequest = code;
    if (const char *label = mode_request_label(code))
        INFO("%s", label);
    // There is no time limit here. currentRequest is already set, so further requests are refused
    // while the player is active.
    while (playerActive && !closing) {
        msleep(kPlayerWaitMs);
        INFO("Waiting Player Ending..");
    }
    // Worked out before the handler runs, since showing the live view changes liveShown. Menu stop
    // and start never ask for the live view.
    bool modeEvent =
        !status().liveShown && (code == MODE_RCAMIN || code == MODE_RCAMOUT || code == MODE_ACCHI ||
                                code == MODE_ACCLO || code == MODE_ACCNOTEQUAL);
    switch (code) {
    case MODE_STOP: modeStop(); break;
    case MODE_START: modeStart(); break;
    case MODE_ACCHI: toDrive(); break;
    case MODE_ACCLO: toParking(modeEvent); break;
    case MODE_ACCNOTEQUAL: modeAccNotEqual(); break;
    case MODE_RCAMIN: modeRearCamIn(modeEvent); break;
    case MODE_RCAMOUT: modeRearCamOut(modeEvent); break;
    default: break;
    }
    // Judged by the state after the handler, not by the code: a menu restart while parked plays
    // the sound as well.
    if (status().recMode == 2 && status().acc == 0)
        screen_play_sound(kParkingSound);
    // Cleared only after the handler, because modeStart reads it to choose between start and
    // restart.
    status().restartPending = 0;
    currentRequest = 0;
    screen_touch(true);
    resetDisplayTimeOut();
    status().accChanging = 0;
    status().liveReturning = 0;
    INFO("========> END");
}

void ModeCtrl::modeStop()
{
    if (!status().recorderOn)
        return;
    send(MSG_UI_SET_COLORKEY, 0);
    alphaOff();
    CameraCtrl::getInstance()->rearReportsOff();
    armAndSend(MSG_UI_REC_STOP, 0);
    waitConfirm();
    LoggerCtrl::getInstance()->write("MODE", "MENU\r\n");
}

void ModeCtrl::modeStart()
{
    // A running recorder is left alone unless a restart is pending; then it is restarted with
    // value 1, where a plain start sends 0.
    if (status().recorderOn && !status().restartPending)
        return;
    armAndSend(MSG_UI_REC_RESTART, status().restartPending ? 1 : 0);
    waitConfirm();
}

void ModeCtrl::toDrive()
{
    if (status().recMode == 1 && status().acc == 1 && status().recorderOn == 1)
        return;
    alphaOff();
    if (!status().recorderOn) {
        armAndSend(MSG_UI_REC_RESTART_ACC_HI, 1);
    } else if (settings().parkRearCam) {
        // The rear camera kept its power in parking, so a plain switch is enough. Otherwise
        // toParking may have cut that power, and the camera is power-cycled before the recorder is
        // told.
        armAndSend(MSG_UI_SWITCH_RECMODE, 1);
    } else {
        CameraCtrl::getInstance()->rearPowerCycle();
        armAndSend(MSG_UI_SWITCH_RECMODE_RRESTART_PRE, 0);
    }
    waitConfirm();
}

void ModeCtrl::toParking(bool modeEvent)
{
    // Skipped only when mode, ACC and recorder all agree; a stopped recorder in parking mode is
    // still started below.
    if (status().recMode == 2 && status().acc == 0 && status().recorderOn == 1)
        return;
    INFO("MODE : ENTER PARK REAR-%s", settings().parkRearCam ? "ON" : "OFF");
    alphaOff();
    showStatusPopup(settings().lowVoltCut == 4 ? "share/images/msgbox/acc_diable.png" : kEnterParking, 10);
    if (modeEvent)
        showLiveFirst();
    // Read once, before the power is cut. Only a rear camera that is on and not wanted in parking
    // needs the front-only path; the value sent there is 0 for a stopped recorder and 1 for a
    // running one.
    bool rearOn = status().rearCamOn == 1;
    if (!status().recorderOn) {
        if (!settings().parkRearCam && rearOn) {
            board_rear_power(false);
            CameraCtrl::getInstance()->clearRearAlive();
            armAndSend(MSG_UI_SWITCH_RECMODE_RRESTART_PARK, 0);
        } else {
            armAndSend(MSG_UI_REC_RESTART_ACC_LO, 1);
        }
    } else if (settings().parkRearCam || !rearOn) {
        INFO("Parking Mode Change ...");
        armAndSend(MSG_UI_SWITCH_RECMODE, 0);
    } else {
        INFO("Parking Mode Front Only...");
        // The view is changed and given 150 ms while the rear camera still has power; its reports
        // go off next and the power after them.
        send(MSG_UI_SET_VIEW, 2);
        msleep(kViewSettleMs);
        CameraCtrl::getInstance()->rearReportsOff();
        board_rear_power(false);
        CameraCtrl::getInstance()->clearRearAlive();
        armAndSend(MSG_UI_SWITCH_RECMODE_RRESTART_PARK, 1);
    }
    waitConfirm();
}

void ModeCtrl::modeAccNotEqual()
{
    // Only the parking direction is handled: with ACC on, nothing is sent.
    if (status().acc)
        return;
    LoggerCtrl::getInstance()->write("ACC", "ENTER PARK\r\n");
    // Asks the board line, not rearCamOn as toParking does, and asks before the power is cut.
    bool rearConnected = board_rear_connected();
    alphaOff();
    showStatusPopup(kEnterParking, 20);
    screen_play_sound(kParkingSound);
    if (settings().parkRearCam || !rearConnected) {
        armAndSend(MSG_UI_SWITCH_RECMODE, 0);
    } else {
        send(MSG_UI_SET_VIEW, 2);
        alphaOff();
        CameraCtrl::getInstance()->rearReportsOff();
        board_rear_power(false);
        CameraCtrl::getInstance()->clearRearAlive();
        armAndSend(MSG_UI_REC_RESTART_FULL, 0);
    }
    waitConfirm();
}

void ModeCtrl::modeRearCamIn(bool modeEvent)
{
    stopDisplayTimeOut();
    MsgBox::getInstance()->Delete();
    CameraCtrl::getInstance()->rearReportsOff();
    if (status().recMode == 1 && !status().lcdOff) {
        MsgBox::getInstance()->Show("share/images/msgbox/rcamera_in.png", false, MSGBOX_REAR_CAMERA, 20);
        screen_backlight(true);
        screen_refresh_once();
    }
    send(MSG_UI_SET_COLORKEY, 0);
    alphaOff();
    if (modeEvent)
        showLiveFirst();
    // Pushed after the wait for the live view, so the screen is normally up before it gets the
    // message.
    live_queue()->push(LIVE_RCAM_IN);
    if (status().recorderOn) {
        // The stop has its own confirmation, so the camera is power-cycled between stop and
        // restart. With the default limit the two waits can take 60 seconds each.
        armAndSend(MSG_UI_REC_STOP, 0);
        waitConfirm();
    }
    CameraCtrl::getInstance()->rearPowerCycle();
    armAndSend(MSG_UI_REC_RESTART, 1);
    waitConfirm();
}

void ModeCtrl::modeRearCamOut(bool modeEvent)
{
    stopDisplayTimeOut();
    if (status().recMode == 1 && !status().lcdOff) {
        MsgBox::getInstance()->Show("share/images/msgbox/rcamera_out.png", false, MSGBOX_REAR_CAMERA, 20);
        screen_backlight(true);
        screen_refresh_once();
    }
    send(MSG_UI_SET_COLORKEY, 0);
    alphaOff();
    CameraCtrl::getInstance()->rearReportsOff();
    board_rear_power(false);
    if (modeEvent)
        showLiveFirst();
    live_queue()->push(LIVE_RCAM_OUT);
    if (status().recorderOn) {
        armAndSend(MSG_UI_REC_STOP, 0);
        waitConfirm();
    }
    CameraCtrl::getInstance()->clearRearAlive();
    armAndSend(MSG_UI_REC_RESTART, 1);
    waitConfirm();
    // Power returns only after the restart is confirmed or its wait has run out, so the recorder
    // restarts with the rear camera unpowered.
    board_rear_power(true);
}

void ModeCtrl::runRecordEvent(const std::string &recorderStatus, const std::string &)
{
    // The answer is not matched to the message sent: any of these four ends the current wait.
    // "rrestartcfm" is only a halfway step; it is answered with the next message and
    // confirmPending stays armed, so the handler keeps waiting within the same limit.
    if (recorderStatus == "startcfm" || recorderStatus == "stopcfm" || recorderStatus == "drive" ||
        recorderStatus == "parking")
        confirmPending = 0;
    else if (recorderStatus == "rrestartcfm")
        send(MSG_UI_SWITCH_RECMODE_RRESTART_NOR, 0);
}

// The pointer is not kept here; find() reaches the object through the controller list.
DASHUI_START_STEP(StartStage::ModeCtrl, "ModeCtrl", [] { new ModeCtrl(); });
