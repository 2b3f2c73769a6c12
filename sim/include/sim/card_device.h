// The simulated SD card volume: the file system's private requests on a
// descriptor of "/mnt/SD0".  Region sizes and the cluster size come from
// $SIM_ROOT/sim/card.conf ("key value" lines, read at every request):
//   cluster_size 32768
//   CFT 64  NOR 131072  PRK 32768  LAP 16384  EVT 32768  KEP 16384  USR 16384
//   fail_open 1     the open of the volume fails (EIO)
//   fail_query 1    the geometry request fails (EIO)
//   write_budget N  files on the card may hold N bytes in all; a write
//                   that needs more new bytes fails with ENOSPC
//   full 1          every write that needs a new byte fails with ENOSPC
//                   (the region geometry still shows room, as on a card
//                   whose file system is full before its regions)
//   umount_busy 1   a plain umount of the card fails as busy
//   format_fail 1, format_busy 1
//                   the formatter fails, or refuses as busy
// Each region's used clusters are a running account of the files in its
// folder, kept as they change (a sparse file counts at its logical size).  A read-only card
// is the mount line in $SIM_ROOT/proc/mounts, as on the device.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int SIM_CARD_REGIONS = 7;  // CFT, NOR, PRK, LAP, EVT, KEP, USR

void sim_card_attach();

// A stream on a card file (host path) whose writes the card can refuse;
// as fopen().
FILE *sim_card_fopen(const char *host, const char *mode);

// Turns the "full" line of the card's configuration on or off; 0 or -1.
int sim_card_set_full(bool full);
// A "key value" line of the card's configuration (0 when absent), and its
// change (value 0 drops the line); 0 or -1.
unsigned long sim_card_setting(const char *key);
int sim_card_set_setting(const char *key, unsigned long value);
// The cluster size and each region's clusters, as a format lays them out.
int sim_card_set_regions(uint32_t cluster_size, const uint32_t clusters[SIM_CARD_REGIONS]);
