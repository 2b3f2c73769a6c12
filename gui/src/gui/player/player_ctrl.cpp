/*
 * Runs the playback screen: playFile takes the frame duration from the recording and sends a start
 * message, and runRecordEvent handles the status replies. "frames" and "fps" give the length and
 * start the position timer, whose requests are answered by "pos" replies that move the bar. The
 * bottom window lives as long as the object, the other four only from loading to unloading, so
 * showScreen(true) has to come before playFile. playerMutex keeps progress updates out while
 * windows come and go.
 */
#include "gui/player/player_ctrl.h"

#include <cstdlib>

#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/player/avi_parse_ctrl.h"
#include "gui/player/player_progress.h"
#include "gui/recordings/recording_name.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"

namespace {

constexpr unsigned kPositionMs = 250;
constexpr unsigned kCloseSettleMs = 50;
constexpr unsigned kBlendSettleMs = 30;
constexpr unsigned kLockPollMs = 1;
// initBottom stores the button of name i in buttons[i], so this order has to agree with the BTN_
// constants.
constexpr const char *kButtonNames[] = {"btn_back", "btn_keep", "btn_rewind",
                                        "btn_wind", "btn_play", "btn_toggle"};
constexpr MMSFBColor kColourKey{50, 50, 60, 255};

void send_alpha_blend(int value)
{
    if (SystemMsgQ *client = getSystemMsgQ())
        client->sendAlphaBlend(value, Environment::getSysStatus()->osdState);
}

bool two_cameras(const std::string &path)
{
    return path.find("D2") != std::string::npos || path.find("P2") != std::string::npos;
}

}  // namespace

PlayerCtrl::PlayerCtrl()
{
    name = "PlayerCtrl";
    disableTimeOutEvent();
    disablePlayerEvent();
    disableHandleInput();
    addToEventCtrlList();
    positionTimer = std::make_unique<MMSTimer>(false);
    positionConnection = positionTimer->timeOut.connect(sigc::mem_fun(*this, &PlayerCtrl::onPositionTimer));
    loadDialogOneTime();
    initBottom();
}

PlayerCtrl::~PlayerCtrl()
{
    positionTimer->stop();
    positionConnection.disconnect();
    deleteHandleInputTimer();
    bodyInputConnection.disconnect();
    bottomInputConnection.disconnect();
    for (MMSWindow *window : {topWindow, bodyWindow, progressWindow, ballWindow, bottomWindow})
        delete window;
}

void PlayerCtrl::loadDialogOneTime() { bottomWindow = loadChildWindow("share/script/player/bottom.xml"); }

bool PlayerCtrl::initBottom()
{
    if (!bottomWindow)
        return false;
    bottomInputConnection = bottomWindow->onBeforeHandleInput.connect(
        sigc::mem_fun(*this, &PlayerCtrl::bottomWindow_onBeforeHandleInput));
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i] = ConnectButton(bottomWindow, kButtonNames[i], "", 1);
    currTime = dynamic_cast<MMSLabelWidget *>(bottomWindow->findWidget("currtime"));
    allTime = dynamic_cast<MMSLabelWidget *>(bottomWindow->findWidget("alltime"));
    return currTime && allTime;
}

bool PlayerCtrl::loadDialog()
{
    topWindow = loadChildWindow("share/script/player/top.xml");
    bodyWindow = loadChildWindow("share/script/player/body.xml");
    progressWindow = loadChildWindow("share/script/player/progressbar.xml");
    ballWindow = loadChildWindow("share/script/player/ball.xml");
    return topWindow && bodyWindow && progressWindow && ballWindow;
}

bool PlayerCtrl::init()
{
    fileName = dynamic_cast<MMSLabelWidget *>(topWindow->findWidget("filename"));
    if (!fileName)
        return false;
    bodyInputConnection = bodyWindow->onBeforeHandleInput.connect(
        sigc::mem_fun(*this, &PlayerCtrl::bodyWindow_onBeforeHandleInput));
    pressedIndex = -1;
    return true;
}

bool PlayerCtrl::loadingCurrentWindows()
{
    controlsShown = true;
    // A top window means the player is already open; loading again would overwrite the pointers to
    // its windows.
    if (topWindow) {
        TRACE(name.c_str(), "Already Allocated");
        return false;
    }
    // Without all five windows the player is not shown at all.
    if (!bottomWindow || !loadAndInit())
        return false;
    clickBusy = false;
    createHandleInputTimer();
    enablePlayerEvent();
    enableHandleInput();
    return true;
}

// Takes the member by reference and nulls it, which later tests such as the one on topWindow in
// showScreen rely on. A shown window is hidden and waited for first, so it is not deleted while
// still leaving the screen.
void PlayerCtrl::deleteWindow(MMSWindow *&window)
{
    if (!window)
        return;
    if (window->isShown()) {
        window->hide(false, false);
        window->waitUntilHidden();
    }
    delete window;
    window = nullptr;
}

bool PlayerCtrl::unloadCurrentWindows()
{
    disablePlayerEvent();
    disableHandleInput();
    // Closing runs on this timer's own thread ("btn_back"): only stopped.
    if (handleInputTimer)
        handleInputTimer->stop();
    controlsShown = true;
    // bottomWindow is left out on purpose: the buttons and time labels found in it at construction
    // stay valid for the next opening.
    deleteWindow(topWindow);
    fileName = nullptr;
    bodyInputConnection.disconnect();
    deleteWindow(bodyWindow);
    deleteWindow(progressWindow);
    deleteWindow(ballWindow);
    return true;
}

void PlayerCtrl::showScreen(bool show)
{
    // Waits for the lock, unlike updateProgress, because a request to open or close must not be
    // lost.
    while (playerMutex.trylock() != 0)
        msleep(kLockPollMs);
    if (show) {
        totalSeconds = 0;
        currentSecond = 0;
        stopDisplayTimeOut();
        if (!topWindow && loadingCurrentWindows())
            pushWindows(bodyWindow, topWindow, bottomWindow, progressWindow, ballWindow);
        if (topWindow) {
            for (MMSWindow *window : {topWindow, bottomWindow, progressWindow, ballWindow})
                window->raiseToTop();
            mode_set_player_active(true);
        }
    } else if (bodyWindow) {
        // The timer stops first, and the short wait lets a request under way finish before the
        // windows go.
        positionTimer->stop();
        msleep(kCloseSettleMs);
        popAndUnload();
        resetDisplayTimeOut();
    }
    isKept = false;
    playerMutex.unlock();
}

void PlayerCtrl::setButtonImages(MMSWidget *widget, const std::string &base, bool enabled)
{
    if (!widget)
        return;
    // A disabled button has the same picture for both states, so a press changes nothing to see.
    if (enabled)
        applyImages(widget, base + "_n.png", base + "_p.png", true);
    else
        applyImages(widget, base + "_d.png", base + "_d.png", true);
}

void PlayerCtrl::updatePlayButton()
{
    // The picture shows what a press would do: pause while playing, play while paused.
    if (playing)
        applyImages(buttons[BTN_PLAY], "share/images/player/pause_n.png", "share/images/player/pause_p.png",
                    true);
    else
        applyImages(buttons[BTN_PLAY], "share/images/player/play_n.png", "share/images/player/play_p.png",
                    true);
}

void PlayerCtrl::setTimeLabel(MMSLabelWidget *label, int64_t seconds)
{
    if (label)
        label->setText(clock_text(seconds), true);
}

void PlayerCtrl::playFile(const std::string &path)
{
    isKept = path.find("_KEP") != std::string::npos;
    keepFound = false;
    for (MMSLabelWidget *label : {currTime, allTime})
        if (label)
            label->setText("", true);
    // The time labels belong to the lasting bottom window and are cleared even when the screen is
    // closed; the file name label exists only with the top window.
    if (!topWindow)
        return;
    frontChannel = true;
    {
        // getCurrentPath copies under the same lock, so a caller on another thread does not meet a
        // half-changed string.
        std::lock_guard<std::mutex> lock(pathMutex);
        currentPath = path;
    }
    fileName->setText(base_name(path), true);
    twoChannel = two_cameras(path);
    setButtonImages(buttons[BTN_TOGGLE], "share/images/player/reversal", twoChannel);
    setButtonImages(buttons[BTN_KEEP], "share/images/player/keep", !isKept);
    AviParseCtrl reader(path);
    // Done before the start message goes out, because the "fps" reply works out the length from
    // this duration. A file that cannot be opened or has no main header leaves it at 0.
    reader.Open();
    reader.getMoviChunk();
    usPerFrame = reader.getUsPerFrame();
    reader.close();
    sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_START, path.c_str());
    frontChannel = true;
    playing = true;
    updatePlayButton();
    userSwitch = 0;
}

std::string PlayerCtrl::getCurrentPath() const
{
    std::lock_guard<std::mutex> lock(pathMutex);
    return currentPath;
}

bool PlayerCtrl::positionTimerRunning() const { return positionTimer->isRunning(); }

void PlayerCtrl::startPositionTimer() { positionTimer->start(kPositionMs); }

void PlayerCtrl::onPositionTimer()
{
    // While paused the timer keeps running but asks for nothing, so resuming needs no restart.
    if (playing)
        sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_POS, 0);
}

void PlayerCtrl::runRecordEvent(const std::string &status, const std::string &value)
{
    const int number = atoi(value.c_str());
    // Has to arrive before "fps", which computes the length from this count.
    if (status == "frames") {
        frameCount = number;
    } else if (status == "fps") {
        fps = number;
        totalSeconds = playing_seconds(usPerFrame, frameCount);
        setTimeLabel(allTime, totalSeconds);
        setTimeLabel(currTime, 0);
        startPositionTimer();
        playing = true;
        if (bodyWindow) {
            bodyWindow->setBgImageName("", false, false);
            bodyWindow->setBgColor(kColourKey, true);
        }
        send_alpha_blend(1);
        screen_auto_refresh(true);
    } else if (status == "pos") {
        updateProgress(number);
    } else if (status == "switch") {
        MsgBox::getInstance()->Delete();
        TRACE(name.c_str(), "current play chnnel = %s", value.c_str());
    } else if (status == "stop") {
        send_alpha_blend(0);
        positionTimer->stop();
        TRACE(name.c_str(), "MSG-STOP");
        if (!controlsShown)
            hideControls(false);
        // Only with userSwitch at 0, as playFile leaves it, does a stop emit the signal. emit
        // returns after its handlers have run, so the two screen_touch calls enclose them.
        if (userSwitch == 0) {
            screen_touch(false);
            TRACE(name.c_str(), "emit");
            nextPrevSignal.emit(true);
            screen_touch(true);
        }
    }
}

void PlayerCtrl::updateProgress(int percent)
{
    // Dropped while the screen opens or closes.
    if (playerMutex.trylock() != 0)
        return;
    // At 100 the bar and the label keep their last values and no further positions are requested.
    if (percent >= 100) {
        positionTimer->stop();
    } else {
        if (progressWindow && ballWindow) {
            const int width = progress_bar_width(percent);
            progressWindow->setWidth(std::to_string(width) + "px", true);
            ballWindow->moveTo(width + kBallOffsetX, kBallY, true);
        }
        currentSecond = position_seconds(percent, usPerFrame, frameCount);
        if (bottomWindow)
            setTimeLabel(currTime, currentSecond);
    }
    screen_auto_refresh(true);
    playerMutex.unlock();
}

// The same message pauses and resumes, so playing has to agree with the recorder's state. Sending
// it and flipping the flag come first; the rest only enters a press of the play button for the
// input timer.
void PlayerCtrl::togglePause()
{
    sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_PAUSE, 0);
    playing = !playing;
    if (pressedIndex < 0) {
        int tries = 0;
        // Waits at most 51 times 5 ms, 255 ms in all, for another click to finish. If that is not
        // enough, only the button press is left out, as the message has already gone.
        while (clickBusy && tries++ < 51)
            msleep(5);
        if (clickBusy)
            return;
        clickBusy = true;
        pressedIndex = BTN_PLAY;
    }
    startHandleInputTimer();
}

void PlayerCtrl::setPlaying(bool play)
{
    // Asking for the state already reached must send nothing, since the message would turn it
    // round.
    if (playing != play)
        togglePause();
}

void PlayerCtrl::hideControls(bool hide)
{
    // Windows already in the wanted state are left alone. The body window is not in the list, so
    // it stays as it is either way.
    for (MMSWindow *window : {topWindow, bottomWindow, progressWindow, ballWindow}) {
        if (!window)
            continue;
        if (hide && window->isShown()) {
            window->hide(false, false);
            window->waitUntilHidden();
        } else if (!hide && !window->isShown()) {
            window->show();
            window->waitUntilShown();
        }
    }
    controlsShown = !hide;
}

// Ends with playing false from either state: a paused recording is resumed first, the blend is
// switched off, and the last togglePause pauses it. The fixed waits add up to 80 ms when playing
// and 130 ms when paused.
void PlayerCtrl::leavePlayback()
{
    disablePlayerEvent();
    if (!playing) {
        togglePause();
        msleep(kCloseSettleMs);
    }
    send_alpha_blend(0);
    msleep(kBlendSettleMs);
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_ALPHABLEND, 0);
    msleep(kCloseSettleMs);
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_ALPHABLEND, 0);
    if (playing)
        togglePause();
}

void PlayerCtrl::runShutDownEvent() { leavePlayback(); }

void PlayerCtrl::closePlayer()
{
    leavePlayback();
    // leavePlayback has left playing false. The bottom window outlives the closing, so flag and
    // picture are put back here for the next opening.
    playing = true;
    updatePlayButton();
    showScreen(false);
}

void PlayerCtrl::runTimeOutEvent() { TRACE(name.c_str(), "Call Error Function"); }
