// The board's time zone as dashui keeps it in the raw NAND record, so the
// board's tools follow the same local time as the programs.
#pragma once

#include <string>

// The UTC offset in seconds of the zone stored in ROOT's NAND partition;
// the default zone's when the record was never written or holds no zone.
long simdev_stored_zone_offset(const std::string &root);
