// The file browser: the recordings on the card four at a time, six tabs
// (all, Drive, park with a popup, Event with a popup, Camcorder, Keep),
// four page buttons and the close button; touching an item plays it in
// the player, which asks back here for the next or previous file.
#pragma once

#include <array>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include "base/base_ctrl.h"
#include "gui/recordings/recording_list.h"

class MMSLabelWidget;
class MMSMenuWidget;
class MMSWidget;
class MMSWindow;
class PlayerCtrl;
struct MMSInputEvent;

enum BrowserAction : int32_t {
    BROWSER_NONE = 0,
    BROWSER_ALL = 1,
    BROWSER_DRIVE = 2,
    BROWSER_PARK = 3,
    BROWSER_EVENT = 4,
    BROWSER_CAMCORDER = 5,
    BROWSER_KEEP = 6,
    BROWSER_OLDER3 = 7,
    BROWSER_OLDER = 8,
    BROWSER_NEWER = 9,
    BROWSER_NEWER3 = 16,
    BROWSER_CLOSE = 17,
    BROWSER_POPUP_ALL = 18,
    BROWSER_POPUP_MAIN = 19,
    BROWSER_POPUP_EVENT = 20,
    BROWSER_POPUP_CLOSE = 21,
};

class BrowserCtrl final : public BaseCtrl {
public:
    enum Tab { TAB_ALL, TAB_DRIVE, TAB_PARK, TAB_EVENT, TAB_CAMCORDER, TAB_KEEP, TAB_COUNT };
    enum PageButton { PAGE_CLOSE, PAGE_OLDER3, PAGE_OLDER, PAGE_NEWER, PAGE_NEWER3, PAGE_COUNT };
    enum DirMode { DIR_HIDDEN, DIR_PARK, DIR_EVENT };

    BrowserCtrl();
    ~BrowserCtrl() override;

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
    void onButtonsPress(MMSWindow *window, int x, int y) override;
    MMSWidget *onButtonsRelease(MMSWindow *window, int x, int y) override;

    // Opens on the Event tab with the recordings of [from, to].
    void showEventFiles(time_t from, time_t to);
    // The player's step to the next (true) or previous file.
    void onPlayNextOrPrevFile(bool next);
    bool menuWindow_onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event);

    PlayerCtrl *getPlayer() const { return player.get(); }
    MMSWindow *getWindow() const { return screenWindow; }
    MMSWindow *getDirWindow() const { return dirWindow; }
    int getDirMode() const { return dirMode; }
    const RecordingList &getList() const { return list; }

private:
    void unloadWindow(MMSWindow *&window, sigc::connection &connection);
    void releaseImages(MMSWindow *window);
    void afterBrowserTouch();
    void runAction(int32_t action);
    void runPopupChoice(int32_t action);
    void selectPlayList(int tab);
    void markTab(int tab);
    void showPopup(DirMode mode, bool show);
    void showFileItems();
    void clearFileItems();
    void showPage(bool step);
    void playFileIndex(const std::string &indexText);
    void playPath(const std::string &path);
    bool pressDirButtons(int x, int y);
    int32_t releaseDirButtons(int x, int y);
    void pressPageButtons(int x, int y);
    void pressFileItems(int x, int y);
    void pressPlayLists(int x, int y);
    MMSWidget *releasePlayLists(int x, int y);
    MMSWidget *releasePageButtons(int x, int y);
    void releaseFileItems(int x, int y);

    RecordingList list;
    MMSWindow *screenWindow = nullptr;
    MMSWindow *dirWindow = nullptr;
    std::atomic<bool> clickBusy{false};
    std::atomic<int32_t> browserAction{BROWSER_NONE};
    sigc::connection screenInputConnection;
    sigc::connection dirInputConnection;
    std::array<MMSWidget *, PAGE_COUNT> pageButtons{};
    std::array<MMSWidget *, TAB_COUNT> tabs{};
    MMSLabelWidget *filesLabel = nullptr;
    MMSMenuWidget *fileItems = nullptr;
    std::array<MMSWidget *, RecordingList::kPageItems> items{};
    std::unique_ptr<PlayerCtrl> player;
    std::array<MMSWidget *, 3> dirButtons{};
    std::atomic<int> dirMode{DIR_HIDDEN};
};
