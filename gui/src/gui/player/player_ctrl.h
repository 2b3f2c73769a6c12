// The player: windows over the video the recorder decodes (a top bar with
// the file name, a transparent body, a bottom bar with six buttons and the
// times, a progress bar with its ball).  It asks the recorder to play,
// pause and switch channel, turns the playback statuses into the bar and
// the times, asks the browser for the next or previous file, and copies
// the played recording into the Keep folder.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "base/base_ctrl.h"
#include "mms/mmssignal.h"
#include "mms/mmstools.h"

class MMSLabelWidget;
class MMSTimer;
class MMSWidget;
class MMSWindow;
struct MMSInputEvent;

class PlayerCtrl final : public BaseCtrl {
public:
    enum Button { BTN_BACK, BTN_KEEP, BTN_REWIND, BTN_WIND, BTN_PLAY, BTN_TOGGLE, BTN_COUNT };
    // What the keep copy did.
    enum KeepResult {
        KEEP_NONE,
        KEEP_COPIED,
        KEEP_COPIED_AFTER_EMPTYING,
        KEEP_COPIED_AFTER_REMOVING,
        KEEP_FAILED
    };

    PlayerCtrl();
    ~PlayerCtrl() override;

    void createHandleInputTimer() override;
    void runHandleInput() override;
    void startHandleInputTimer() override;
    void runRecordEvent(const std::string &status, const std::string &value) override;
    void runShutDownEvent() override;
    void runTimeOutEvent() override;
    bool init() override;
    bool loadDialog() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override;
    bool loadingCurrentWindows() override;

    // Starts a recording (device path) in the shown player.
    void playFile(const std::string &path);
    void togglePause();
    void setPlaying(bool play);
    void closePlayer();
    void onPositionTimer();
    void hideControls(bool hide);
    void updatePlayButton();
    void setButtonImages(MMSWidget *widget, const std::string &base, bool enabled);
    bool bodyWindow_onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event);
    bool bottomWindow_onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event);
    int KeepRunning();

    // true: the next file, false: the previous one.
    MMSSignal<void, bool> nextPrevSignal;

    bool isPlaying() const { return playing; }
    bool isKeptFile() const { return isKept; }
    bool isTwoChannel() const { return twoChannel; }
    bool areControlsShown() const { return controlsShown; }
    int32_t getUsPerFrame() const { return usPerFrame; }
    int64_t getTotalSeconds() const { return totalSeconds; }
    int64_t getCurrentSecond() const { return currentSecond; }
    bool positionTimerRunning() const;
    std::string getCurrentPath() const;
    MMSWindow *getTopWindow() const { return topWindow; }
    MMSWindow *getBottomWindow() const { return bottomWindow; }
    MMSWindow *getProgressWindow() const { return progressWindow; }
    MMSWindow *getBallWindow() const { return ballWindow; }

private:
    void loadDialogOneTime();
    bool initBottom();
    void deleteWindow(MMSWindow *&window);
    void leavePlayback();
    void updateProgress(int percent);
    void setTimeLabel(MMSLabelWidget *label, int64_t seconds);
    void stepFile(bool next);
    void runKeep();
    bool inHitArea(MMSWidget *widget, int x, int y) const;
    bool canPress(int index) const;
    void pressButtons(int x, int y);
    bool releaseButtons(int x, int y);
    void startPositionTimer();

    MMSMutex playerMutex;
    std::atomic<int32_t> fps{0};
    std::atomic<int32_t> frameCount{0};
    std::atomic<int32_t> usPerFrame{0};
    std::atomic<bool> keepFound{false};
    std::atomic<bool> isKept{false};
    std::atomic<int32_t> userSwitch{0};
    MMSWindow *topWindow = nullptr;
    MMSWindow *bodyWindow = nullptr;
    MMSWindow *bottomWindow = nullptr;
    MMSWindow *progressWindow = nullptr;
    MMSWindow *ballWindow = nullptr;
    MMSLabelWidget *fileName = nullptr;
    MMSLabelWidget *currTime = nullptr;
    MMSLabelWidget *allTime = nullptr;
    std::atomic<bool> clickBusy{false};
    std::array<MMSWidget *, BTN_COUNT> buttons{};
    sigc::connection bodyInputConnection;
    sigc::connection bottomInputConnection;
    std::unique_ptr<MMSTimer> positionTimer;
    sigc::connection positionConnection;
    mutable std::mutex pathMutex;
    std::string currentPath;
    std::atomic<bool> controlsShown{true};
    std::atomic<bool> playing{false};
    std::atomic<bool> frontChannel{true};
    std::atomic<bool> twoChannel{false};
    // 64-bit: the frame products pass 2^31 in long recordings.
    std::atomic<int64_t> totalSeconds{0};
    std::atomic<int64_t> currentSecond{0};
};
