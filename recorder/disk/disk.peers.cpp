/*
 * Holds one atomic pointer to the installed peers, starting at the defaults and returning there on
 * null, so disk_peers never gives null.
 */
#include "disk/disk.peers.h"

#include <atomic>

namespace {

int no_event(void) { return -1; }

int not_parked(void) { return 0; }

const disk_peers_t defaults = {no_event, not_parked};

std::atomic<const disk_peers_t *> current{&defaults};

}  // namespace

void disk_set_peers(const disk_peers_t *peers) { current = peers ? peers : &defaults; }

const disk_peers_t *disk_peers(void) { return current; }
