/*
 * Joins tag and text with a space into one info line.
 */
#include "system/power_log.h"

#include "utils/console.h"

void power_log(const char *tag, const char *text) { INFO("%s %s", tag, text); }
