// The live view's status bar, clock view, debug line and state images,
// and the one-second status tick.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/live_queue.h"
#include "base/screen_devices.h"
#include "gui/live/live_ctrl.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmswindow.h"
#include "platform/platform.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"

namespace {

constexpr int kTextSize = 128;

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

// Formats the current local time. If the result does not fit into kTextSize, strftime returns 0
// and the text comes out empty. The upper flag matters for %P, which yields lower-case am or pm,
// and for the weekday of %a.
std::string local_time(const char *format, bool upper)
{
    time_t now = plat_time(nullptr);  // the board's clock, which the recorder also reads
    struct tm local {};
    localtime_r(&now, &local);
    char text[kTextSize];
    size_t n = strftime(text, sizeof text, format, &local);
    std::string out(text, n);
    if (upper)
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
    return out;
}

// Until the micro controller's first status frame the supply is not
// known: a placeholder, not a reading of 0.0 V.
std::string voltage_text()
{
    const double volts = status().voltage.load();
    if (volts <= 0)
        return "--.-V";
    char text[32];
    snprintf(text, sizeof text, "%2.1fV", volts);
    return text;
}

}  // namespace

void LiveCtrl::onStatusTimer()
{
    std::unique_lock<std::mutex> lock(actionMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;  // an action runs; the next tick looks again
    const SysStatus &s = status();
    if (!s.acc || !s.recorderOn || !liveWindow || !liveWindow->isShown() || s.lcdOff == 1 || s.recMode == 2 ||
        MsgBox::getInstance()->isShown())
        return;
    const int32_t state = recState;
    // Recorder states 4 and 2 want icon state 4, all others want 0. If recState is 4 and the icon
    // state 0, a blink request is queued; once they match, the tick queues a plain refresh. The
    // initial icon state of 10 matches neither, so it leads to a blink request.
    const int32_t wanted = state == 4 || state == 2 ? 4 : 0;
    pushCode(recIconState != wanted ? LIVE_REC_BLINK : LIVE_REFRESH);
}

void LiveCtrl::refreshStatus()
{
    if (!liveWindow || !liveWindow->isShown() || liveWindow->willHide() || MsgBox::getInstance()->isShown())
        return;
    if (view == 3)
        updateClockView();
    updateStatusBar(true);
    // Counts refreshes until the bottom bar is hidden. From 5, five calls bring it to 0 and the
    // sixth hides the bar. Negative values and 10 are left alone, so a countdown of 10 keeps the
    // bar up.
    const int32_t countdown = barCountdown;
    if (countdown == 0)
        showBottomBar(false);
    else if (countdown > 0 && countdown != 10)
        barCountdown = countdown - 1;
    if (status().debugMode)
        updateDebugLine();
}

void LiveCtrl::updateStatusBar(bool running)
{
    if (!topRec || !topGps)
        return;
    // Stopping hides just the recording and GPS marks; the date and voltage texts keep their last
    // content.
    if (!running) {
        if (topRec->isVisible())
            topRec->setVisible(false, true);
        if (topGps->isVisible())
            topGps->setVisible(false, true);
        return;
    }
    SysStatus &s = status();
    topDatetime->setText(local_time("%Y.%m.%d %P %I:%M", true), true);
    // Announces a GPS connection once: gpsOff is set at the end, so later refreshes skip this
    // block until it is cleared again. With the LCD off the sound is still queued, but no popup
    // appears.
    if (s.gpsConnected && !s.gpsOff) {
        screen_queue_sound("share/sound/006.pcm");
        if (!s.lcdOff)
            MsgBox::getInstance()->Show("share/images/msgbox/gps_connect.png", false, MSGBOX_NOTICE, 3);
        s.gpsOff = 1;
    }
    if (topGps->isVisible() != bool(s.gpsConnected))
        topGps->setVisible(s.gpsConnected != 0, true);
    // Each call flips the mark, so regular refreshes make it blink while recording in mode 1.
    // Otherwise it is hidden, whichever phase of the blink it was in.
    if (s.recMode == 1 && s.recorderOn)
        topRec->setVisible(!topRec->isVisible(), true);
    else if (topRec->isVisible())
        topRec->setVisible(false, true);
    if (topVolt->isVisible())
        topVolt->setText(voltage_text(), true);
}

void LiveCtrl::updateClockView()
{
    // Stands for all three clock labels: bodyTime and bodyDate must be set whenever bodyAmpm is.
    if (!bodyAmpm)
        return;
    bodyAmpm->setText(local_time("%p", false), true);
    bodyTime->setText(local_time("%I:%M", false), true);
    bodyDate->setText(local_time("%Y/%m/%d %a", true), true);
    refreshBarTexts();
}

void LiveCtrl::refreshBarTexts()
{
    if (!topVolt || !topDatetime)
        return;
    topVolt->setText(voltage_text(), true);
    topDatetime->setText(local_time("%Y.%m.%d %P %I:%M", true), true);
}

void LiveCtrl::setMark(MMSWidget *widget, const std::string &image)
{
    // The old names are copied before the setters replace them. They are needed afterwards to
    // release the images from the window's cache, except where the old image is also the new one
    // and still in use.
    const std::string old[] = {widget->getBgImageName(), widget->getSelBgImageName()};
    widget->setBgImageName(image, true, true);
    widget->setSelBgImageName(image, true, true);
    MMSImageManager *cache = widget->getWindow()->getImageManager();
    for (const std::string &name : old)
        if (!name.empty() && name != image)
            cache->releaseImage(name);
}

void LiveCtrl::updateRecIcons(bool event)
{
    if (!topRec)
        return;
    // The button follows recEvent while the status bar mark follows the argument, so a caller can
    // change the mark without changing the button.
    setButtonsImage(buttons[BTN_REC], status().recEvent ? 1 : 0, "share/images/live/rec");
    setMark(topRec, event ? "share/images/live/rec_e.png" : "share/images/live/rec_n.png");
}

void LiveCtrl::updateParkingIcon()
{
    if (buttons[BTN_PARKING])
        setButtonsImage(buttons[BTN_PARKING], settings().parkRecOff ? 1 : 0, "share/images/live/park");
}

void LiveCtrl::updateMicIcon()
{
    if (buttons[BTN_MIC])
        setButtonsImage(buttons[BTN_MIC], settings().micOff ? 1 : 0, "share/images/live/mic");
}

void LiveCtrl::updateDebugLine()
{
    if (!debugLine)
        return;
    const SysStatus &s = status();
    // refreshStatus calls this method only while debugMode is set, so hiding the line after the
    // mode is switched off takes a call from elsewhere.
    if (!s.debugMode) {
        debugLine->setVisible(false, true);
        return;
    }
    time_t boot = s.bootTime;
    struct tm local {};
    localtime_r(&boot, &local);
    char bootText[32];
    strftime(bootText, sizeof bootText, "%m:%d/%H:%M:%S", &local);
    long up = long(difftime(plat_time(nullptr), boot));
    // The clock may be set back to before the boot time; the uptime then shows as zero instead of
    // negative.
    up = up < 0 ? 0 : up;
    char upText[48];
    // For example, 93784 seconds give 1 day, 2 hours, 3 minutes and 4 seconds; the remainders keep
    // each smaller unit within its range.
    snprintf(upText, sizeof upText, "%2ldD:%2ldH:%2ldM:%2ldS", up / 86400, up / 3600 % 24, up / 60 % 60,
             up % 60);
    char text[kTextSize];
    snprintf(text, sizeof text, "V:[%3d]S[%s]R[%s]B[%d][V:%2.1f T:%3.1f]", 4, bootText, upText,
             int(Environment::getBootStorage()->bootCount), s.rawVoltage.load(), s.sysTemp.load());
    debugLine->setBgColor(MMSFBColor{160, 0, 0, 128}, false);
    debugLine->setText(text, false);
    debugLine->setVisible(true, true);
}
