// The board's report device: the input device its driver feeds, and the
// bits of the value of each EV_MSC / MSC_RAW event, one per change.
#pragma once

#include <cstdint>

extern const char *const REPORT_DEVICE_PATH;  // "/dev/input/event1"

enum ReportBits : uint32_t {
    REPORT_NOCAPTURE = 0x1,
    REPORT_RCAMINSERT = 0x2,
    REPORT_RCAMREMOVE = 0x4,
    REPORT_SDEVENT = 0x10,
    REPORT_GPSCONN = 0x20,
    REPORT_GPSDISCONN = 0x40,
    REPORT_NAVIINDET = 0x100,
    REPORT_NAVIOUTDET = 0x200,
    REPORT_GPSPOWERON = 0x400,
    REPORT_GPSPOWEROFF = 0x800,
};
