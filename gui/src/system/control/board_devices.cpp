/*
 * Fills two tables of callbacks, one for the cameras and one for the other devices, so that their
 * users reach the hardware without naming its classes. The lambdas capture nothing and look up
 * their device when called, not when installed. The camera table goes in first, then the device
 * table, and last the sound thread is started and waited for.
 */
#include "system/control/board_devices.h"

#include "base/camera_port.h"
#include "base/screen_devices.h"
#include "device_one/camera.h"
#include "device_one/gpio_ctrl.h"
#include "device_one/lcd_ctrl.h"
#include "device_one/led_ctrl.h"
#include "device_one/sound.h"
#include "mms/mmstools.h"

namespace {

constexpr unsigned kStartPollMs = 1;

Sound &sound() { return *Sound::getInstance(); }
LcdCtrl &lcd() { return *LcdCtrl::getInstance(); }

// The live view's LEDs: one pattern object for the whole run.
LedCtrl &liveLeds()
{
    // Created by the first LED call and then shared, so the pattern state carries over from one
    // call to the next.
    static LedCtrl leds;
    return leds;
}

}  // namespace

// The port is filled completely before it is handed over. Adapters with a bool turn it into the 1
// or 0 the controller takes.
void install_board_cameras()
{
    CameraPort port;
    port.sendFrontFrameRate = [] { CameraCtrl::getInstance()->sendFrontFrameRate(); };
    port.sendRearFrameRate = [] { CameraCtrl::getInstance()->sendRearFrameRate(); };
    port.initFront = [] { CameraCtrl::getInstance()->Init(0); };
    port.setFrontNightMode = [] { CameraCtrl::getInstance()->setFrontNightMode(); };
    port.setFrontImage = [](int nightBright, int contrast, int sharpness) {
        CameraCtrl::getInstance()->setFrontImage(nightBright, contrast, sharpness);
    };
    port.setRearMirror = [](bool mirrored) { CameraCtrl::getInstance()->setRearMirror(mirrored ? 1 : 0); };
    port.setRearImage = [](int bright, int nightBright, int sharpness) {
        CameraCtrl::getInstance()->setRearImage(bright, nightBright, sharpness);
    };
    install_camera_port(port);
}

void install_board_devices()
{
    install_board_cameras();
    ScreenDevices devices;
    devices.setTouch = [](bool on) { lcd().setTouch(on); };
    // Only a result of exactly 1 is reported as success.
    devices.openRefresh = [] { return lcd().openRefresh() == 1; };
    devices.setBacklight = [](bool on) { lcd().setBacklight(on); };
    devices.refreshOnce = [] { lcd().refreshOnce(); };
    devices.setRefreshTimer = [](bool on, bool continuous) { lcd().setRefreshTimer(on, continuous); };
    devices.setAutoRefresh = [](bool on) { lcd().setAutoRefresh(on); };
    devices.stopRefresh = [] { lcd().stopRefresh(); };
    devices.playClick = [] { sound().playClick(); };
    devices.playSound = [](const char *path) { sound().playSound(path); };
    devices.queueSound = [](const char *path) { sound().queueSound(path); };
    devices.isSoundPlaying = [] { return sound().isPlaying(); };
    devices.setMicMute = [](bool mute) { Sound::setMicMute(mute ? 1 : 0); };
    devices.setVolumeLevel = [](int level) { sound().setVolumeLevel(level); };
    devices.setMixerVolume = [](int level) { Sound::setMixerVolume(level); };
    // The front value is passed twice, for the first two arguments, and the rear value is the
    // third.
    devices.ledConfig = [](int front, int rear) { liveLeds().setConfig(front, front, rear); };
    devices.ledRecordStopped = [] { liveLeds().setRecording(); };
    devices.ledNormalRecording = [](int mode) { liveLeds().setStopped(mode); };
    devices.ledEventRecording = [](int mode) { liveLeds().setEventRecording(mode); };
    devices.setGpsPower = [](bool on) { GpioCtrl::getInstance()->setGpsPower(on); };
    devices.isGpsDetected = [] { return GpioCtrl::getInstance()->isGpsDetected(); };
    devices.rearPlugOutCheck = [](bool on) { CameraCtrl::getInstance()->RPlugOutCheck(on); };
    devices.rearPlugInCheck = [](bool on) { CameraCtrl::getInstance()->RPlugInCheck(on); };
    install_screen_devices(devices);
    // A second call installs the tables again but does not start a second thread.
    if (!sound().isRunning()) {
        sound().start();
        // Returns only once the thread reports that it is running, checking every 1 ms with no
        // time limit, so start-up stays here until then.
        while (!sound().isRunning())
            msleep(kStartPollMs);
    }
}
