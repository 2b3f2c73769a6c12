// The system controller's handlers of the report device's signals, run on
// the reader's thread: the rear camera's plug, the GPS receiver and its
// power, the navigation unit and the SD card's slot.
#include "base/live_queue.h"
#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "device_one/reporter_ctrl.h"
#include "sysio/tools.h"
#include "system/control/mode_ctrl.h"
#include "system/control/sys_ctrl.h"
#include "system/services/environment.h"
#include "system/services/logger.h"
#include "system/services/system_msgq.h"

namespace {

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

void SysCtrl::connectReports(ReporterCtrl &reporter)
{
    reporter.rearCamera.connect(sigc::mem_fun(*this, &SysCtrl::onRearCamReport));
    reporter.sdEvent.connect(sigc::mem_fun(*this, &SysCtrl::onSdReport));
    reporter.gpsConnection.connect(sigc::mem_fun(*this, &SysCtrl::onGpsReport));
    // The signal carries a bool but the handler stores a level, so it is turned into 1 or 0 here.
    reporter.navigation.connect([this](bool detected) { onNaviReport(detected ? 1 : 0); });
    reporter.gpsPower.connect(sigc::mem_fun(*this, &SysCtrl::onGpsPower));
}

void SysCtrl::onRearCamReport(bool inserted)
{
    if (status().powerDown)
        return;
    LoggerCtrl::getInstance()->write("REAR CAMERA", inserted ? "RCON\r\n" : "RCOF\r\n");
    // Before the mode controller exists the plug is only logged and no mode change follows.
    if (ModeCtrl *mode = ModeCtrl::find())
        mode->request(inserted ? MODE_RCAMIN : MODE_RCAMOUT, 0);
}

void SysCtrl::onGpsReport(bool connected)
{
    if (status().powerDown)
        return;
    status().gpsConnected = connected ? 1 : 0;
    // Without this the last speed would stay in SysStatus after the receiver has gone.
    if (!connected)
        status().gpsSpeed = 0;
}

void SysCtrl::onNaviReport(int level)
{
    if (status().powerDown)
        return;
    status().naviDetected = level;
    BaseCtrl *live = findCtrlByName("LiveCtrl");
    // The level is stored either way, but the live screen hears of it only while it still takes
    // recorder events. clearEventCtrls() zeroes that type at shutdown, which ends these pushes.
    if (status().recorderOn && live && live->recordEventType == CTRL_EVENT_RECORDER && status().recMode == 1)
        pushLive(LIVE_TVOUT_DETECT);
}

void SysCtrl::onGpsPower(bool on) { screen_gps_power(on); }

void SysCtrl::onSdReport()
{
    // While booting with a card mounted, the damaged-card prompt comes first; if it returns, the
    // steps below run as for any other slot report.
    if (status().booting && is_sd_mounted())
        formatIfConfirmed();
    status().sdRemoved = 1;
    // jackTimeOut() sets powerDown once it runs the power-off, and no reboot is started over it.
    if (status().powerDown)
        return;
    if (SystemMsgQ *client = getSystemMsgQ())
        client->sendAlphaBlend(0, status().osdState);
    requestDirectReboot();
}
