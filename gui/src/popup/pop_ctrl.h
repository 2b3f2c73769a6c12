// One popup: its dialog loaded by a dialog manager of its own, shown above
// the screens, turning touches on "cancel" and "confirm" into an answer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <sigc++/connection.h>

class MMSDialogManager;
class MMSPopupWindow;
class MMSWidget;
class MMSWindow;
struct MMSInputEvent;

class PopCtrl {
public:
    PopCtrl(const std::string &dialogPath, bool withButtons, int seconds, bool showNow);
    ~PopCtrl();
    PopCtrl(const PopCtrl &) = delete;
    PopCtrl &operator=(const PopCtrl &) = delete;

    bool loadDialog();
    bool init();
    void showPopup(bool show, int seconds);
    void onConfirm();
    void onCancel();

    // Null when the dialog did not load.
    MMSPopupWindow *getWindow() const { return window; }
    bool isConfirmed() const;
    bool isCancelled() const;
    void setTouchClose(bool on) { touchClose = on; }

    bool onBeforeHandleInput(MMSWindow *source, MMSInputEvent *event);
    // Stops taking touches and waits for one being handled.
    void quiesce();

private:
    void answer(bool confirm);
    void hideAndWait();
    void pressButtons(int x, int y);
    MMSWidget *releaseButtons(int x, int y);

    std::string name = "PopCtrl";
    std::string dialogPath;
    bool withButtons;
    mutable std::mutex answerMutex;
    bool cancelled = false;
    bool confirmed = false;
    std::atomic<bool> touchClose{false};
    std::unique_ptr<MMSDialogManager> manager;
    MMSPopupWindow *window = nullptr;  // owned by manager
    MMSWidget *cancel = nullptr;
    MMSWidget *confirm = nullptr;
    sigc::connection inputConnection;
    // Held by the input callback; the destructor waits for it.
    std::mutex inputMutex;
};
