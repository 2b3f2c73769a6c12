/*
 * Relays mode requests and the playback flag through one shared table of function pointers. With
 * an empty table requests return false, both queries answer false, and the wait returns at once.
 */
#include "base/mode_port.h"

#include "sysio/console.h"

namespace {

ModePort &port()
{
    static ModePort entries;
    return entries;
}

}  // namespace

void install_mode_port(const ModePort &entries) { port() = entries; }

bool mode_request(int32_t mode, int32_t toggle)
{
    if (!port().request) {
        TRACE("ModeCtrl", "mode request %d (toggle %d): no mode controller built in", int(mode), int(toggle));
        return false;
    }
    return port().request(mode, toggle);
}

void mode_wait_idle()
{
    if (port().waitIdle)
        port().waitIdle();
}

// The pointer is tested first, and a missing entry reads as not busy, so a caller polling this
// does not wait for a controller that is absent.
bool mode_is_busy() { return port().isBusy && port().isBusy(); }

void mode_set_player_active(bool active)
{
    if (port().setPlayerActive)
        port().setPlayerActive(active);
}

bool mode_player_active() { return port().isPlayerActive && port().isPlayerActive(); }
