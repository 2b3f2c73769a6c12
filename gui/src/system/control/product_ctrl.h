// The factory test screen, shown instead of everything else when the card
// holds PRODUCT.cfg: the micro controller's voltage, temperature, ACC and
// version, the program's version, the G-sensor and GPS checks, and the
// buttons that clear the boot-time history, loop the microphone to the
// speaker and power the board off.  Its own thread runs the micro
// controller's line; actions run one at a time on the input timer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/base_ctrl.h"
#include "device_one/m3_link.h"
#include "m3/m3_serial.h"
#include "mms/mmsthread.h"
#include "system/control/product_gps.h"
#include "system/control/product_status.h"

class MMSLabelWidget;
class MMSTimer;

class ProductCtrl : public BaseCtrl, public MMSThread, public M3LinkClient {
public:
    enum Action { ACTION_BUTTON = 0, ACTION_STATUS = 1 };

    ProductCtrl();

    void createHandleInputTimer() override;
    void runHandleInput() override;
    void startHandleInputTimer() override;
    void runRecordEvent(const std::string &, const std::string &) override {}
    void runTimeOutEvent() override {}
    bool init() override;
    bool loadDialog() override;
    void showScreen(bool show) override;
    bool unloadCurrentWindows() override { return true; }
    bool loadingCurrentWindows() override { return true; }

    // The micro controller's line.
    void threadMain() override;
    bool linkRunning() override { return true; }
    bool onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE]) override;
    void onLinkPass() override {}
    M3CmdFrame greetingFrame() override { return pollFrame(); }
    M3CmdFrame pollFrame() override;

    // Waits up to about 255 ms for the running action; dropped after that.
    void postAction(int code);
    bool onBeforeHandleInput(MMSWindow *window, MMSInputEvent *event);
    // The G-sensor's driver takes the test settings.
    static bool initGSensor();

private:
    bool findWidgets();
    void showStatus();
    void onButton(const std::string &widgetName);
    void clearBootTimes();
    void audioLoop();
    void onInfoTimer();
    void gpsTestThread();
    void setLabel(MMSLabelWidget *label, const std::string &text);
    static void press(MMSWidget *indicator);

    std::atomic<int> actionCode{ACTION_BUTTON};
    std::atomic<bool> busy{true};
    std::atomic<MMSWidget *> actionWidget{nullptr};
    MMSWindow *productWindow = nullptr;
    ProductStatus linkStatus;
    ProductGps gps;
    std::unique_ptr<MMSTimer> refreshTimer;
    std::unique_ptr<MMSTimer> infoTimer;
    std::unique_ptr<MMSTimer> gpsTimer;
    M3Serial port;
    sigc::connection inputConnection;

    MMSWidget *volt = nullptr, *version = nullptr, *times = nullptr, *audio = nullptr, *gsensor = nullptr;
    MMSWidget *acc = nullptr, *temp = nullptr, *exitButton = nullptr, *gpsTime = nullptr;
    MMSLabelWidget *voltLabel = nullptr, *versionLabel = nullptr, *m3versionLabel = nullptr;
    MMSLabelWidget *timesLabel = nullptr, *audioLabel = nullptr, *accLabel = nullptr, *tempLabel = nullptr;
    MMSLabelWidget *timeLabel = nullptr;
};
