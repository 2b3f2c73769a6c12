// The simulated card's running account of the clusters each region's
// folder holds, kept up to date from the folder's changes (a file created,
// grown, truncated, renamed or deleted) as a file system keeps its own
// counters, so a usage query costs the changes since the last one, not a
// look at every file.  A sparse file counts at its logical size.
#pragma once

#include <cstdint>

// Clusters used by the files of /mnt/SD0/FOLDER in the current device root;
// 0 while the folder does not exist.
uint64_t card_account_used(const char *folder, uint32_t cluster_size);
