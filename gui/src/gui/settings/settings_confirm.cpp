/*
 * Marks the menu busy before asking, then holds the calling thread until the popup has closed.
 */
#include "gui/settings/settings_confirm.h"

#include "popup/msgbox.h"
#include "system/services/environment.h"

bool settings_confirmed(bool (MsgBox::*prompt)(int seconds))
{
    Environment::getSysStatus()->menuBusy = 1;
    MsgBox *box = MsgBox::getInstance();
    bool shown = (box->*prompt)(SETTINGS_CONFIRM_SECONDS);
    box->waitClose();
    return shown && box->isConfirm();
}
