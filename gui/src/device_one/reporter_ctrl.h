// The board's report device reader: takes /dev/input/event1 exclusively
// and turns the bits of each report (EV_MSC / MSC_RAW) into one signal per
// change, emitted on its own thread, in the order of the bits.  Stopped
// through a wake-up descriptor it polls beside the device; the device is
// closed by the thread once it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "mms/mmssignal.h"
#include "mms/mmsthread.h"

class ReporterCtrl : public MMSThread {
public:
    // The program's one reader (the system controller creates it).
    static ReporterCtrl *getInstance();

    ReporterCtrl();
    ~ReporterCtrl() override;

    MMSSignal<void> sdEvent;
    MMSSignal<void, bool> gpsConnection;  // true connected
    MMSSignal<void, bool> rearCamera;     // true inserted
    MMSSignal<void, bool> navigation;     // true detected
    MMSSignal<void, bool> gpsPower;       // true on

    // Opens and grabs the device; false after its line.
    bool ReporterOpen();
    // Logs and emits what one report's bits say.
    void dispatch(uint32_t bits);
    // Asks the thread to end; safe from any thread, also before it runs.
    void stop();

    void threadMain() override;

private:
    void readReports();

    std::string name = "ReporterCtrl";
    std::atomic<bool> quit{false};
    int device = -1;
    int wake = -1;
};
