/*
 * Writes the log for either outcome, then marks, removes or keeps the update files.
 */
#include "update/update_end.h"

#include "platform/platform.h"
#include "sysio/console.h"

void finish_update_on_card(const FlashOutcome &outcome, bool nodelete)
{
    write_update_log(outcome.logLine());
    TRACE("SysCtrl", "systemReboot..nodelete: %d", nodelete ? 1 : 0);
    if (nodelete)
        create_nodelete_mark();
    else if (outcome.ok())
        remove_update_files();
    else
        TRACE("SysCtrl", "the update files stay on the card for another try");
    // Flushes the log and the file changes to the card before returning to the caller.
    plat_system("/bin/sync");
}
