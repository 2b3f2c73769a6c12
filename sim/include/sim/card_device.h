// The simulated SD card volume: the file system's private requests on a
// descriptor of "/mnt/SD0".  Region sizes and the cluster size come from
// $SIM_ROOT/sim/card.conf ("key value" lines, read at every request):
//   cluster_size 32768
//   CFT 64  NOR 131072  PRK 32768  LAP 16384  EVT 32768  KEP 16384  USR 16384
//   fail_open 1     the open of the volume fails (EIO)
//   fail_query 1    the geometry request fails (EIO)
// Each region's used clusters are computed from the sizes of the files in
// its folder (a sparse file counts at its logical size).  A read-only card
// is the mount line in $SIM_ROOT/proc/mounts, as on the device.
#pragma once

void sim_card_attach();
