// The updater's one controller.  Its construction is the whole run: the
// micro controller thread, the sound player, the main window, the stored
// language and debug switches, the devices, then the update.  It never
// returns: the run ends in the board's reset.
#pragma once

#include "base/base_ctrl.h"
#include "link/micom_link.h"
#include "mms/mmsthread.h"
#include "storage/debug_switches.h"
#include "storage/tiny_storage.h"

class AudioPlayCtrl;
class MMSEvent;
class MMSEventSignup;
class MMSWindow;
class PopupCtrl;
struct FlashOutcome;

class SysCtrl final : public BaseCtrl, public MMSThread {
public:
    static constexpr int kUpgradeSeconds = 120;
    static constexpr int kSysOffSeconds = 1;

    SysCtrl();

    // The micro controller's line, for the rest of the run.
    void threadMain() override;
    void runShutDownEvent() override;
    // Registers for the framework's events.
    bool init();
    // Loads and shows the main window.
    bool loadDialog();

private:
    // Returns true when the card holds no update marker, false after an
    // update that failed; a complete update ends in the reset loop.
    bool systemUpgrade();
    // The end of an update run (outcome null: no card, nothing on it is
    // touched): the log and the files, then reset frames and reboots until
    // the board goes dark.
    [[noreturn]] void systemReboot(const FlashOutcome *outcome);
    void waitForTheBar();
    void onInputEvent(MMSEvent *event);
    void setMainBackground(const char *picture);

    MicomLink link_;
    void *osdShm_ = nullptr;
    MMSWindow *mainWindow_ = nullptr;
    PopupCtrl *popup_ = nullptr;
    AudioPlayCtrl *audio_ = nullptr;
    MMSEventSignup *signup_ = nullptr;
    UpdaterTiny tiny_;
    SysStat stat_;
};
