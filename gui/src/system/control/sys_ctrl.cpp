/*
 * Brings the system side up in three stages and then reacts to events. The constructor registers
 * the shared services and starts the line's thread, initialize() loads the settings and starts the
 * logger and the reporter, and bootSequence() starts the cameras and the recorder. Afterwards
 * recorder statuses arrive in runRecordEvent(), while status frames and ACC go to the power
 * policy, which calls back through PowerActions. The stages share SysStatus, whose shuttingDown
 * flag also tells the line to stop.
 */
#include "system/control/sys_ctrl.h"

#include <unistd.h>

#include <chrono>

#include "base/live_queue.h"
#include "base/screen_devices.h"
#include "device_one/board_lines.h"
#include "device_one/card_volume.h"
#include "device_one/reporter_ctrl.h"
#include "mms/mmserror.h"
#include "mms/mmstheme.h"
#include "device_one/camera.h"
#include "device_one/gpio_ctrl.h"
#include "device_one/sound.h"
#include "mms/mmswindow.h"
#include "mms/mmswindowmanager.h"
#include "popup/msgbox.h"
#include "system/control/board_devices.h"
#include "system/services/default_clock.h"
#include "system/services/environment.h"
#include "system/control/mode_ctrl.h"
#include "proto/msgq_ids.h"
#include "system/services/orderly_exit.h"
#include "system/services/logger.h"
#include "system/control/queueing_live_thread.h"
#include "system/services/recorder_boot.h"
#include "system/control/root_window.h"
#include "system/services/shared_segments.h"
#include "system/services/startup_tree.h"
#include "system/services/supervision.h"
#include "system/services/system_msgq.h"
#include "system/control/touch_calibration.h"
#include "sysio/console.h"
#include "utils/display_timer.h"
#include "system/services/signals.h"
#include "sysio/tools.h"

namespace {

constexpr const char *kEventPrefix = "ZIVUDURUREVEDE";
constexpr unsigned kRearInitMs = 50;

// Stored partway through the constructor, so getInstance() can return a controller whose init()
// and initialize() have not run yet.
std::atomic<SysCtrl *> g_instance{nullptr};

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

unsigned steady_ms()
{
    using namespace std::chrono;
    // The cut to a 32-bit unsigned wraps after about 49.7 days; unsigned differences between two
    // readings stay right across one wrap.
    return unsigned(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void signal_reset()
{
    if (SysCtrl *ctrl = g_instance.load())
        ctrl->serial().M3SignalReset();
}

// Needs a built controller, since the pointer is used unchecked; the constructor registers this
// entry only after g_instance is stored.
[[noreturn]] void direct_reboot_entry() { SysCtrl::getInstance()->requestDirectReboot(); }

}  // namespace

// The policy receives this object while parkingTimer is still null, so the power rules may not ask
// for the timer until the body has created it.
SysCtrl::SysCtrl()
    : MMSThread("MMSThread", 0, true), events(this, [this] { parkShutDown(); }), policy(*this, steady_ms)
{
    Environment *env = Environment::getInstance();
    name = "SysCtrl";
    env->backupSysEnv();
    recordEventType = CTRL_EVENT_RECORDER;
    shutDownEventType = CTRL_EVENT_SHUTDOWN;
    GpioCtrl::getInstance()->setGpsPower(true);
    CameraCtrl::getInstance()->setRearPower(true);
    LoggerCtrl::getInstance()->scanLogDir();
    parkingTimer = std::make_unique<MMSTimer>(false);
    parkingTimer->timeOut.connect(sigc::mem_fun(*this, &SysCtrl::batteryCutTimeTimeOut));
    create_osd_shm();
    g_instance = this;
    // The live screen connects to the live queue when it is built, after this.
    QueueingLiveThread::getInstance();
    install_board_devices();
    SetSysDefaultDateTime();
    // The qualified calls run this class's own versions, as virtual calls in a constructor would.
    // A failure is logged and construction goes on.
    if (!SysCtrl::loadDialog())
        ERROR_LINE("%s loadDialog() Error", name.c_str());
    if (!SysCtrl::init())
        ERROR_LINE("%s init() Error", name.c_str());
    set_signal_reset(signal_reset);
    set_direct_reboot(direct_reboot_entry);
    // From here threadMain() serves the micro controller's line alongside the rest of the
    // start-up, so a power event can arrive while initDone is still false.
    MMSThread::start();
    while (!MMSThread::isRunning())
        msleep(1);
    env->loadTinyStorage();
}

SysCtrl *SysCtrl::getInstance() { return g_instance.load(); }

bool SysCtrl::loadDialog() { return open_root_window(); }

bool SysCtrl::init()
{
    auto *client = new SystemMsgQ();
    client->open();
    setSystemMsgQ(client);
    connectReports(*ReporterCtrl::getInstance());
    addToEventCtrlList();
    addToCtrlList();
    // Input events that match the prefix reach onInputEvent(), which passes them to the
    // dispatcher. The slot is connected before the sign-up is executed, so no event arrives
    // without a receiver.
    signup = std::make_unique<MMSEventSignup>(name);
    signup->add(kEventPrefix);
    signup->getSignal().connect(sigc::mem_fun(*this, &SysCtrl::onInputEvent));
    signup->executeSignup();
    connect_display_timer();
    return true;
}

void SysCtrl::initialize(int)
{
    Environment *env = Environment::getInstance();
    screen_refresh_timer(true, true);
    env->detectDebugMode();
    env->checkBootStorageKeys();
    FileSystem card;
    card.waitSdCard();
    card.clearZefsState();
    // Read from the card, so it has to follow the wait for it.
    status().keepClusters = card.getKeepClusters();
    startLogger();
    // The volume, microphone and LCD steps below read this record, so it is loaded before them.
    env->loadSysEnv();
    SysEnv &record = settings();
    Sound *sound = Sound::getInstance();
    Sound::setMixerVolume(record.speakerVolume);
    sound->setVolumeLevel(record.speakerVolume);
    sound->queueSound("share/sound/000.pcm");
    status().naviDetected = GpioCtrl::getInstance()->isNaviDetected() ? 1 : 0;
    Sound::setMicMute(record.micOff);
    // Stamps the record as version 1.4 on every start and writes it back, whatever version was
    // loaded.
    record.version = 1;
    record.versionMinor = 4;
    env->writeSysEnv(SYSENV_PATH, record);
    env->loadDebugConfig();
    if (record.lcdOffMode == 3)
        status().lcdOffMode3 = 1;
    if (IMMSWindowManager *windows = getWindowManager())
        apply_stored_touch_calibration(*Environment::getTinyStorage(), *windows->getInputManager());
    create_lane_shm();
    if (mmc_mounted_and_check_readonly())
        FileSystem().waitSdCard();
    startReporter();
    // Set after the settings are loaded and the reporter is started, because m3PowerKeyCallback()
    // waits for this flag before it begins a shutdown.
    initDone = true;
    policy.setInitDone();
}

void SysCtrl::setUpCameras()
{
    CameraCtrl *camera = CameraCtrl::getInstance();
    const SysEnv &env = settings();
    // A loaded sensor register file takes precedence: the stored front settings are then not
    // applied, while the rear settings below always are.
    if (!camera->hasSensorConfig()) {
        if (env.frontNightVision)
            camera->setFrontNightMode();
        else
            camera->setFrontImage(env.frontNightBright, env.frontContrast, env.frontSharpness);
    }
    camera->Init(1);
    msleep(kRearInitMs);
    camera->setRearImage(env.rearBright, env.rearNightBright, env.rearSharpness);
    camera->setRearMirror(env.rearMirror);
}

int SysCtrl::bootSequence()
{
    setUpCameras();
    // Counted after setUpCameras() has started the chips. A connected rear camera gives 2 and the
    // booting picture, otherwise 1 and the picture for a missing rear camera; the recorder
    // handshake gets the same number.
    int cameras = CameraCtrl::getInstance()->isRearConnected() ? 2 : 1;
    MsgBox::getInstance()->Show(cameras == 2 ? "share/images/msgbox/booting.png"
                                             : "share/images/msgbox/no_rcamera.png",
                                false, MSGBOX_NOTICE, 10);
    SystemMsgQ *client = getSystemMsgQ();
    if (!client || !run_recorder_handshake(*client, cameras))
        ERROR_LINE("the recorder was not started");
    if (status().debugFocus == 1) {
        sendQ(MSGQ_SYSTEM, MSG_UI_SET_TVOUT, 1);
        // Focus debugging holds the start-up here for good. pause() returns after each handled
        // signal, hence the loop.
        for (;;)
            pause();
    }
    return 0;
}

void SysCtrl::startLogger()
{
    LoggerCtrl *logger = LoggerCtrl::getInstance();
    logger->openNewLog();
    if (!logger->start()) {
        ERROR_LINE("the card log's thread cannot start");
        return;
    }
    // isQuit() also ends the wait, since a logger that starts and quits at once might never be
    // seen running.
    while (!logger->isRunning() && !logger->isQuit())
        msleep(1);
}

void SysCtrl::startReporter()
{
    ReporterCtrl *reporter = ReporterCtrl::getInstance();
    if (!reporter->start()) {
        ERROR_LINE("the report device's reader cannot start");
        return;
    }
    while (!reporter->isRunning())
        msleep(1);
}

void SysCtrl::onInputEvent(MMSEvent *event) { events.onEvent(event); }

void SysCtrl::parkShutDown()
{
    LoggerCtrl::getInstance()->write("POWER", "NPSOF\r\n");
    // Set before the shutdown starts, so that finalPowerFrames() powers the board off even with
    // ACC on.
    policy.setPowerOffRequest(true);
    requestShutDown(SHUTDOWN_POWER_RULE);
}

void SysCtrl::runRecordEvent(const std::string &recorderStatus, const std::string &)
{
    if (recorderStatus == "initialize") {
        // The recorder has loaded the mux driver: its refresh device exists now.
        if (MMSWindow *root = getRootWindow())
            root->setBgImageName("");
        if (screen_open_refresh())
            screen_auto_refresh(true);
        else
            ERROR_LINE("Refresh Open Failure");
        LoggerCtrl::getInstance()->write("MODE", "SS\r\n");
    } else if (recorderStatus == "crash") {
        LoggerCtrl::getInstance()->write("EVENT", "CRASH\r\n");
    } else if (recorderStatus == "readonly") {
        formatIfConfirmed();
    } else if (recorderStatus == "accnotequal") {
        policy.accNotEqual();
    } else if (recorderStatus == "ready") {
        // With parkRearCam 0 and ACC off the result is 0 without asking the board; with either one
        // set, the rear camera's connection decides between 1 and 0.
        status().rearCamOn =
            (!settings().parkRearCam && !status().acc) ? 0 : (board_rear_connected() ? 1 : 0);
    } else if (recorderStatus == "drive") {
        LoggerCtrl::getInstance()->write("MODE", "ENTER-DRIVE\r\n");
    } else if (recorderStatus == "parking") {
        LoggerCtrl::getInstance()->write("MODE", "ENTER-PARK\r\n");
        // With parkingTime 5 the timer is stopped on entering parking, so batteryCutTimeTimeOut()
        // does not end it.
        if (settings().parkingTime == 5)
            stopParkingTimer();
    }
}

void SysCtrl::threadMain()
{
    // The link calls back into this object on this thread: frames go to onStatusFrame(), and
    // onLinkPass() has the policy check ACC.
    M3Link link(m3Serial, *this);
    link.run(M3_SERIAL_PATH);
}

bool SysCtrl::linkRunning() { return !status().shuttingDown; }

bool SysCtrl::onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE]) { return policy.onStatusFrame(frame); }

void SysCtrl::onLinkPass() { policy.checkPower(board_acc()); }

bool SysCtrl::requestMode(int32_t code)
{
    ModeCtrl *mode = ModeCtrl::find();
    // A missing mode controller and any answer other than 1 both count as not accepted.
    return mode && mode->request(code, 0) == 1;
}

// The constructor registers the queue before init() connects the reports that lead here. The
// result of push() is not passed on, so the caller does not learn of a dropped code.
void SysCtrl::pushLive(int32_t code) { live_queue()->push(code); }

DASHUI_START_STEP(StartStage::SystemCtrl, "SysCtrl", [] { (new SysCtrl())->initialize(0); });
// Relies on the SystemCtrl stage having run, as getInstance() is null until then.
DASHUI_START_STEP(StartStage::BootSequence, "SysCtrl::bootSequence",
                  [] { SysCtrl::getInstance()->bootSequence(); });
