// The boot-time history's key-file flows at start-up, with their popups:
// clear the history, or copy it as text to the card; both end in the
// shutdown.  Installed for the environment's start-up check.
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "popup/msgbox.h"
#include "sysio/console.h"
#include "system/control/sys_ctrl.h"
#include "system/services/boot_keys.h"
#include "system/services/environment.h"

namespace {

constexpr unsigned kStepMs = 1000;

bool debug_mode() { return Environment::getSysStatus()->debugMode != 0; }

void show(const char *image, int seconds)
{
    MsgBox::getInstance()->ShowFull(image, false, MSGBOX_STATUS, seconds);
    msleep(kStepMs);
}

[[noreturn]] void shut_down()
{
    show("share/images/msgbox/shutdown.png", 2);
    SysCtrl::getInstance()->runShutDownEvent();
    for (;;)
        pause();
}

void write_dump(const std::vector<std::string> &lines)
{
    FILE *file = plat_fopen(BOOT_TIMES_DUMP, "w");
    for (size_t i = 0; i < lines.size(); i++) {
        if (i > 0)
            fputs(lines[i].c_str(), stdout);
        if (file)
            fputs(lines[i].c_str(), file);
    }
    if (file)
        fclose(file);
    else
        ERROR_LINE("%s cannot be written", BOOT_TIMES_DUMP);
}

}  // namespace

void resetBootStorage()
{
    if (!debug_mode() && !verifyKeyFile(KEY_FILE_RESET, KEY_VALUE_RESET))
        return;
    INFO("Key Success And Reset Saved BootStorage");
    if (!debug_mode())
        show("share/images/msgbox/start_reset.png", 5);
    // The history held in memory is the empty one: it goes over the stored.
    Environment::getInstance()->loadBootStorage(true);
    msleep(kStepMs);
    if (!debug_mode())
        shut_down();
}

void dumpBootStorage()
{
    if (!verifyKeyFile(KEY_FILE_DUMP, KEY_VALUE_DUMP))
        return;
    ERROR_LINE("\n\nKey Success And Dump BootStorage");
    show("share/images/msgbox/start_time_copy.png", 5);
    Environment::getInstance()->loadBootStorage(false);
    write_dump(boot_times_lines(*Environment::getBootStorage()));
    shut_down();
}

namespace {

[[maybe_unused]] const bool installed = [] {
    set_boot_key_flows({resetBootStorage, dumpBootStorage});
    return true;
}();

}  // namespace
