// What the file names need of the record manager above the disk: the
// position of the event being written and whether the car is parked.  The
// record manager installs them at its init; until then there is no event
// and the car is not parked.
#pragma once

struct disk_peers_t {
    int (*event_pop_id)(void);  // -1 when there is none
    int (*parking)(void);       // 1 in parking mode
};

// Null puts the defaults back.
void disk_set_peers(const disk_peers_t *peers);
const disk_peers_t *disk_peers(void);
