// A screen with one dialog window and the click path of the settings
// screens: a touch is hit-tested on the input thread and acted on, one
// click at a time, on the screen's own one-shot timer thread.
#pragma once

#include <atomic>
#include <string>

#include "base/base_ctrl.h"

class ScreenCtrl : public BaseCtrl {
public:
    ScreenCtrl(const std::string &ctrlName, const std::string &dialogFile);
    ~ScreenCtrl() override;

    void createHandleInputTimer() override;
    void runHandleInput() override;
    void startHandleInputTimer() override;
    void runRecordEvent(const std::string &, const std::string &) override {}
    bool init() override;
    bool loadDialog() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override;
    bool loadingCurrentWindows() override;

    MMSWindow *getWindow() const { return window; }
    bool isBusy() const { return busy; }

protected:
    // Registers the screen's buttons in hit-test order; false when one is missing.
    virtual bool connectButtons() = 0;
    // The action of a click, on the input timer's thread.
    virtual void onClick(const std::string &widgetName) = 0;

    bool onWindowInput(MMSWindow *source, MMSInputEvent *event);

    MMSWindow *window = nullptr;
    std::string dialogFile;
    std::atomic<bool> busy{false};
    std::atomic<MMSWidget *> handleWidget{nullptr};
    sigc::connection inputConnection;
};
