/*
 * Holds the input event device path as one shared constant.
 */
#include "proto/report_bits.h"

const char *const REPORT_DEVICE_PATH = "/dev/input/event1";
