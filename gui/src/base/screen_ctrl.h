// A screen with one dialog window and the click path of the settings
// screens: a touch is hit-tested on the input thread and acted on, one
// click at a time, on the screen's own one-shot timer thread.  The timer
// lives as long as the screen: a click may close the screen from the
// timer's own thread, so closing only stops it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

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
    // The window's input filter, on the framework's input thread.
    virtual bool onWindowInput(MMSWindow *source, MMSInputEvent *event);
    // Images of the screen's own folder that closing releases (twice each,
    // as the dialog sets them in two slots), besides the buttons' images.
    void setScreenImages(const std::string &folder, std::vector<std::string> files);

    // Opened from the main menu: SysStatus::screenOpening is cleared once
    // the opening is over, whether or not the dialog loaded.
    bool openedFromMainMenu = false;
    const char *alreadyLoadedLog = "Already Allocated";

    MMSWindow *window = nullptr;
    std::string dialogFile;
    std::atomic<bool> busy{false};
    std::atomic<MMSWidget *> handleWidget{nullptr};
    sigc::connection inputConnection;

private:
    void releaseScreenImages();

    std::string imageFolder;
    std::vector<std::string> imageFiles;
};
