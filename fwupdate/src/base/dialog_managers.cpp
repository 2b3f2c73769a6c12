/*
 * Holds two separate managers, each built on its first call and shared by later callers.
 */
#include "base/dialog_managers.h"

#include "mms/mmsdialogmanager.h"

MMSDialogManager &mainDialogManager()
{
    static MMSDialogManager manager(false);
    return manager;
}

MMSDialogManager &popupDialogManager()
{
    static MMSDialogManager manager(false);
    return manager;
}
