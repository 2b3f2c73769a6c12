// simdev report: the board's report driver sends one report to the reader
// of /dev/input/event1 (dashui's).
//   rear-in|rear-out        rear camera plugged in, removed (the rear
//                           chip's check attribute follows)
//   gps-on|gps-off          GPS receiver connected, disconnected
//   navi-on|navi-off        navigation unit detected, gone
//   gpspower-on|gpspower-off
//   sd                      an SD card event
//   nocapture               the capture driver has no picture
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "proto/report_bits.h"
#include "sim/rear_chip_device.h"
#include "sim/report_device.h"
#include "simdev.h"

namespace {

const struct {
    const char *name;
    uint32_t bits;
} kReports[] = {
    {"rear-in", REPORT_RCAMINSERT},     {"rear-out", REPORT_RCAMREMOVE},      {"gps-on", REPORT_GPSCONN},
    {"gps-off", REPORT_GPSDISCONN},     {"navi-on", REPORT_NAVIINDET},        {"navi-off", REPORT_NAVIOUTDET},
    {"gpspower-on", REPORT_GPSPOWERON}, {"gpspower-off", REPORT_GPSPOWEROFF}, {"sd", REPORT_SDEVENT},
    {"nocapture", REPORT_NOCAPTURE},
};

int run(int argc, char **argv)
{
    for (const auto &report : kReports) {
        if (argc != 2 || strcmp(argv[1], report.name) != 0)
            continue;
        if (report.bits & (REPORT_RCAMINSERT | REPORT_RCAMREMOVE) &&
            sim_rear_camera_plug(report.bits == REPORT_RCAMINSERT) != 0) {
            fprintf(stderr, "simdev: the rear camera's plug state is not kept: %s\n", strerror(errno));
            return 1;
        }
        if (sim_report_send(report.bits) == 0)
            return 0;
        fprintf(stderr, "simdev: the report did not reach the device's reader (is dashui running?): %s\n",
                strerror(errno));
        return 1;
    }
    fprintf(stderr, "usage: simdev report rear-in|rear-out|gps-on|gps-off|navi-on|navi-off|gpspower-on|"
                    "gpspower-off|sd|nocapture\n");
    return 2;
}

}  // namespace

SIMDEV_COMMAND(report, "report",
               "rear-in|rear-out|gps-on|gps-off|navi-on|navi-off|gpspower-on|gpspower-off|sd|nocapture", run);
