/*
 * Runs the factory test by feeding three sources into one window: the micro controller's line, a
 * one-time version and G-sensor check, and the GPS clock. The link thread stores each frame in
 * linkStatus and posts a refresh, while button releases post their widget. Both must first claim
 * the busy flag, which runHandleInput() gives back when the action is done. The version and GPS
 * checks run in timer callbacks that do not return and write to the screen or to gps directly.
 */
#include "system/control/product_ctrl.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/screen_devices.h"
#include "device_one/lcd_ctrl.h"
#include "device_one/sound.h"
#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmsfb.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstimer.h"
#include "mms/mmswindow.h"
#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "sysio/tools.h"
#include "system/control/board_devices.h"
#include "system/control/root_window.h"
#include "system/services/environment.h"
#include "system/services/startup_tree.h"

namespace {

constexpr const char *kProductDialog = "share/script/product/main_menu.xml";
constexpr const char *kGSensor = "/sys/devices/virtual/input/input0";
constexpr unsigned kClickDelayMs = 1;
constexpr unsigned kRefreshMs = 100;
constexpr unsigned kFirstTestMs = 100;
constexpr int kPostChecks = 51;
constexpr unsigned kPostCheckMs = 5;
// 100 waits of 1000 ms give the micro controller about 100 seconds to report its version.
constexpr int kVersionWaits = 100;
constexpr unsigned kVersionWaitMs = 1000;
constexpr int kGSensorTries = 10;
constexpr unsigned kGSensorRetryMs = 250;
constexpr unsigned kGpsOpenRetryMs = 250;
constexpr int kGpsPollMs = 1000;
constexpr unsigned kLabelPauseMs = 1000;
constexpr unsigned kAudioStepMs = 250;
constexpr int kProgramMajor = 1;
constexpr int kProgramMinor = 4;

SysStatus &status() { return *Environment::getSysStatus(); }

std::string text_of(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 63 characters is cut off; the result is always terminated.
std::string text_of(const char *pattern, ...)
{
    char text[64];
    va_list args;
    va_start(args, pattern);
    vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

bool write_sysfs(const std::string &path, const char *text)
{
    int fd = plat_open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        ERROR_LINE("FAILED: Cannot open %s for writing: %s", path.c_str(), strerror(errno));
        return false;
    }
    // A short write counts as a failure, since a sysfs attribute takes its value in one write.
    bool ok = plat_write(fd, text, strlen(text)) == ssize_t(strlen(text));
    if (!ok)
        ERROR_LINE("FAILED: Error writing %s to %s: %s", text, path.c_str(), strerror(errno));
    plat_close(fd);
    return ok;
}

[[noreturn]] void wait_forever()
{
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

}  // namespace

// busy is true from its initializer until the last line here, so neither clicks nor status frames
// can start an action on a half-built screen. The link thread is already running by then, and what
// it posts in the meantime waits briefly and is dropped. A failed dialog or init() is only logged;
// the timers start regardless.
ProductCtrl::ProductCtrl() : MMSThread("MMSThread", 0, true)
{
    name = "ProductCtrl";
    MMSThread::start();
    while (!MMSThread::isRunning())
        msleep(1);
    // init() is skipped when the dialog failed to load, because it uses productWindow without a
    // check.
    if (!ProductCtrl::loadDialog())
        ERROR_LINE("%s loadDialog() Error", name.c_str());
    else if (!ProductCtrl::init())
        ERROR_LINE("%s init() Error", name.c_str());
    refreshTimer = std::make_unique<MMSTimer>(false);
    refreshTimer->timeOut.connect([] {
        if (mmsfb)
            mmsfb->getFBDev()->requestRefresh();
    });
    refreshTimer->start(kRefreshMs);
    install_board_devices();
    // onInfoTimer() and gpsTestThread() never return. Called directly from here they would keep
    // the constructor from finishing and busy from being cleared.
    infoTimer = std::make_unique<MMSTimer>(true);
    infoTimer->timeOut.connect([this] { onInfoTimer(); });
    infoTimer->start(kFirstTestMs);
    gpsTimer = std::make_unique<MMSTimer>(true);
    gpsTimer->timeOut.connect([this] { gpsTestThread(); });
    gpsTimer->start(kFirstTestMs);
    plat_system("/usr/bin/amixer -q cset numid=17 30");
    busy = false;
}

bool ProductCtrl::loadDialog()
{
    if (!open_root_window()) {
        ERROR_LINE("Don't have local %s", "share/script/main.xml");
        return false;
    }
    try {
        productWindow = dialogManager->loadChildDialog(kProductDialog);
    } catch (const MMSError &) {
        // A thrown error becomes a null window, so both kinds of failure end in the same check
        // below.
        productWindow = nullptr;
    }
    if (!productWindow)
        ERROR_LINE("Don't have local %s", kProductDialog);
    return productWindow != nullptr;
}

// Fills the widget pointers from one table, in which each entry sets either label or plain.
// Entries after the first missing one stay null, which is why setLabel() and press() accept null.
bool ProductCtrl::findWidgets()
{
    // In the order they are looked up; the first one missing ends the search.
    const struct {
        const char *name;
        MMSLabelWidget **label;
        MMSWidget **plain;
        bool button;
    } kWidgets[] = {
        {"volt", nullptr, &volt, false},
        {"volt_label", &voltLabel, nullptr, false},
        {"version", nullptr, &version, false},
        {"version_label", &versionLabel, nullptr, false},
        {"m3version_label", &m3versionLabel, nullptr, false},
        {"times", nullptr, &times, true},
        {"times_label", &timesLabel, nullptr, false},
        {"audio", nullptr, &audio, true},
        {"audio_label", &audioLabel, nullptr, false},
        {"gsensor", nullptr, &gsensor, false},
        {"acc", nullptr, &acc, false},
        {"acc_label", &accLabel, nullptr, false},
        {"temp", nullptr, &temp, false},
        {"temp_label", &tempLabel, nullptr, false},
        {"exit", nullptr, &exitButton, true},
        {"time", nullptr, &gpsTime, false},
        {"time_label", &timeLabel, nullptr, false},
    };
    for (const auto &entry : kWidgets) {
        MMSWidget *found = productWindow->findWidget(entry.name);
        if (entry.label) {
            *entry.label = dynamic_cast<MMSLabelWidget *>(found);
            // A widget that exists but is not a label becomes null through the cast and is treated
            // as missing.
            found = *entry.label;
        } else {
            *entry.plain = found;
        }
        if (!found) {
            TRACE(name.c_str(), "no widget %s in %s", entry.name, kProductDialog);
            return false;
        }
        if (entry.button)
            setButtonsConn(productWindow, entry.name, 1);
    }
    return true;
}

bool ProductCtrl::init()
{
    // Connected before the widget search, so input still arrives when a widget is missing. The
    // input timer is not created in that case, and startHandleInputTimer() then drops the action.
    inputConnection =
        productWindow->onBeforeHandleInput.connect(sigc::mem_fun(*this, &ProductCtrl::onBeforeHandleInput));
    if (!findWidgets())
        return false;
    createHandleInputTimer();
    plat_system("/usr/bin/amixer -q cset numid=12 31");
    LcdCtrl::getInstance()->setBacklight(true);
    Environment::getInstance()->loadTinyStorage();
    return true;
}

void ProductCtrl::showScreen(bool show)
{
    if (!productWindow)
        return;
    if (show) {
        productWindow->show();
        productWindow->waitUntilShown();
    } else {
        productWindow->hide(false, false);
        productWindow->waitUntilHidden();
    }
}

void ProductCtrl::createHandleInputTimer() { makeHandleInputTimer(); }

// The caller must have claimed busy. If the timer is missing or still running, the action is
// discarded and busy released here; otherwise no later action could ever claim it.
void ProductCtrl::startHandleInputTimer()
{
    if (handleInputTimer && !handleInputTimer->isRunning()) {
        handleInputTimer->start(kClickDelayMs);
        return;
    }
    actionWidget = nullptr;
    actionCode = ACTION_BUTTON;
    busy = false;
}

void ProductCtrl::postAction(int code)
{
    for (int check = 0; check < kPostChecks; check++) {
        // A failed exchange overwrites idle with true, so it has to be set to false again for each
        // attempt.
        bool idle = false;
        if (busy.compare_exchange_strong(idle, true)) {
            actionCode = code;
            startHandleInputTimer();
            return;
        }
        msleep(kPostCheckMs);
    }
}

bool ProductCtrl::onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event)
{
    MMSWidget *widget = onButtonsInput(window, event);
    bool idle = false;
    // A click gets a single attempt, unlike postAction(): while another action runs it is ignored.
    // The action's fields are written only after busy is claimed and before the timer starts,
    // because runHandleInput() reads them.
    if (widget && busy.compare_exchange_strong(idle, true)) {
        actionCode = ACTION_BUTTON;
        actionWidget = releasedWidget.load();
        startHandleInputTimer();
    }
    return true;
}

void ProductCtrl::runHandleInput()
{
    if (actionCode == ACTION_STATUS) {
        showStatus();
    } else if (MMSWidget *widget = actionWidget.load()) {
        onButton(widget->getName());
    }
    // Cleared before busy is released. In the opposite order another thread could claim busy and
    // store its widget, and this line would then erase it.
    actionWidget = nullptr;
    busy = false;
}

void ProductCtrl::setLabel(MMSLabelWidget *label, const std::string &text)
{
    if (label)
        label->setText(text, true);
}

void ProductCtrl::press(MMSWidget *indicator)
{
    // Status refreshes come repeatedly, so an indicator that is already pressed is left alone
    // instead of being redrawn.
    if (indicator && !indicator->isPressed())
        indicator->setPressed(true, true);
}

// Each group appears only once its source has delivered, so an unlit indicator means that nothing
// was received yet. A voltage of 12.5 is shown as "V: 12.50".
void ProductCtrl::showStatus()
{
    const SysStatus &s = status();
    if (linkStatus.statusReceived()) {
        setLabel(accLabel, s.acc == 1 ? "HI" : "LOW");
        setLabel(tempLabel, text_of("T:%3.1f", double(s.sysTemp)));
        press(acc);
        press(temp);
        setLabel(voltLabel, text_of("V: %3.2f", double(s.voltage)));
        press(volt);
    }
    if (gps.clockSet()) {
        timespec now{};
        plat_clock_gettime(CLOCK_REALTIME, &now);
        struct tm local {};
        localtime_r(&now.tv_sec, &local);
        setLabel(timeLabel, text_of("%4d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
        press(gpsTime);
    }
}

// Runs with busy held until the button's work is finished. During a long action such as the audio
// loop, status refreshes time out in postAction() and the readings on screen stand still.
void ProductCtrl::onButton(const std::string &widgetName)
{
    if (widgetName == "times")
        clearBootTimes();
    else if (widgetName == "audio")
        audioLoop();
    else if (widgetName == "exit")
        port.M3Poweroff();
}

void ProductCtrl::clearBootTimes()
{
    Environment::getInstance()->loadBootStorage(true);
    setLabel(timesLabel, "PRODUCT_DELTIME_COMPLETE");
    // Keeps the completion text readable for one second before the normal label returns; other
    // actions are held off meanwhile.
    msleep(kLabelPauseMs);
    setLabel(timesLabel, "PRODUCT_DELTIME");
}

void ProductCtrl::audioLoop()
{
    // Removing the old recording keeps a failed one from being hidden by playback of an earlier
    // test.
    plat_system("/bin/rm /tmp/test.pcm");
    setLabel(audioLabel, "PRODUCT_AUDIO_RECORD");
    msleep(kAudioStepMs);
    // The pipe carries no audio, since arecord writes to the file and aplay reads its own; it only
    // makes the two run together. The sample sound is thus played while the microphone records for
    // two seconds.
    plat_system("/usr/bin/arecord -Dplug:tcc -d2 -traw -r22050 -fS16_LE /tmp/test.pcm | /usr/bin/aplay "
                "-Dplug:tcc -t raw -r 22050 -f S16_LE ./share/sound/002.pcm");
    setLabel(audioLabel, "PRODUCT_AUDIO_PLAY");
    msleep(kAudioStepMs);
    // The recording is raw and has no header, so rate and sample format must match the recording
    // command exactly.
    plat_system("/usr/bin/aplay -Dplug:tcc -t raw -r 22050 -f S16_LE /tmp/test.pcm");
    setLabel(audioLabel, "PRODUCT_AUDIO");
}

// The steps run in sequence: the program's version and the G-sensor result appear only after the
// micro controller has reported its version or the wait for it has run out. When it runs out, the
// micro controller's label is left as it was.
void ProductCtrl::onInfoTimer()
{
    for (int wait = 0; wait < kVersionWaits; wait++) {
        if (linkStatus.versionKnown()) {
            setLabel(m3versionLabel,
                     text_of("V%d.%02d", linkStatus.versionMajor(), linkStatus.versionMinor()));
            break;
        }
        msleep(kVersionWaitMs);
    }
    setLabel(versionLabel, text_of("V%d.%03d", kProgramMajor, kProgramMinor));
    press(version);
    // Ten attempts 250 ms apart give the driver about 2.5 seconds to appear. If all fail, the
    // indicator simply stays unpressed.
    for (int attempt = 0; attempt < kGSensorTries; attempt++) {
        if (initGSensor()) {
            press(gsensor);
            break;
        }
        msleep(kGSensorRetryMs);
    }
    wait_forever();
}

bool ProductCtrl::initGSensor()
{
    const std::string base = kGSensor;
    if (!file_exists((base + "/name").c_str())) {
        ERROR_LINE("FAILED: Cannot open %s ", (base + "/name").c_str());
        return false;
    }
    char probing[8] = {};
    if (read_sysfs((base + "/probing").c_str(), probing, sizeof probing) >= 0 && probing[0] != '\0') {
        char *end = nullptr;
        long value = strtol(probing, &end, 10);
        // Only a number that reads as 0 rejects the sensor. An unreadable, empty or non-numeric
        // probing file does not stop the setup.
        if (end != probing && value == 0)
            return false;
    }
    // The chain stops at the first write that fails, so a retry from onInfoTimer() begins again
    // with enable.
    return write_sysfs(base + "/enable", "1") && write_sysfs(base + "/bandwidth", "2") &&
           write_sysfs(base + "/delay", "50") && write_sysfs(base + "/range", "0");
}

void ProductCtrl::gpsTestThread()
{
    while (!gps.openGps())
        msleep(kGpsOpenRetryMs);
    TRACE(name.c_str(), "GPS OPEN SUCCESS");
    // The next status refresh shows the time once the clock is set.
    for (;;)
        if (!gps.poll(kGpsPollMs))
            msleep(kGpsOpenRetryMs);
}

void ProductCtrl::threadMain()
{
    // The link calls back into this object on this thread for the frames to send and for each one
    // received.
    M3Link link(port, *this);
    link.run(M3_SERIAL_PATH);
}

M3CmdFrame ProductCtrl::pollFrame()
{
    // The version is requested on every poll until an answer has arrived, so a lost answer needs
    // no separate retry.
    return linkStatus.versionKnown() ? M3CmdFrame{M3_CMD_POLL, 0} : M3CmdFrame{M3_CMD_VERSION, 0};
}

bool ProductCtrl::onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE])
{
    switch (linkStatus.take(frame)) {
    case ProductStatus::Result::Invalid: return false;
    // Nothing is posted for a version answer, because onInfoTimer() watches versionKnown() and
    // fills that label itself.
    case ProductStatus::Result::Version: return true;
    case ProductStatus::Result::StatusWithoutPower:
        // The factory test powers off when external power is lost.
        port.M3Poweroff();
        break;
    case ProductStatus::Result::Status: break;
    }
    // This can hold the link thread for up to about 255 ms when an action is running. A dropped
    // refresh loses no data, as linkStatus has already taken the frame.
    postAction(ACTION_STATUS);
    return true;
}

DASHUI_START_STEP(StartStage::FactoryScreen, "ProductCtrl", [] {
    // The object is not deleted here, since its thread and timers go on using it after this step
    // returns.
    auto *product = new ProductCtrl();
    product->showScreen(true);
});
