/*
 * Turns name and value pairs from the debug file into SysStat fields: on/off names are looked up
 * in a table of member pointers, and tempCheckTimeSet is parsed as a number.
 */
#include "storage/debug_switches.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "sysio/debug_switches.h"

const char *const UPDATER_DEBUG_XML_PATH = "/mnt/SD0/SYSTEM/debug.xml";

namespace {

struct OnOffSwitch {
    const char *name;
    int32_t SysStat::*field;
};

const OnOffSwitch kOnOffSwitches[] = {
    {"temperature", &SysStat::temperature},   {"displayTimeoutDisable", &SysStat::displayTimeoutDisable},
    {"nodelete", &SysStat::nodelete},         {"highTempNoCheck", &SysStat::highTempNoCheck},
    {"versionDebug", &SysStat::versionDebug},
};

}  // namespace

void setDebugFunc(SysStat &stat, const char *name, const char *value)
{
    for (const OnOffSwitch &entry : kOnOffSwitches) {
        if (strcmp(name, entry.name) == 0) {
            // A null value, "TRUE" or "1" switches the field off.
            stat.*entry.field = value && strcmp(value, "true") == 0 ? 1 : 0;
            return;
        }
    }
    if (strcmp(name, "tempCheckTimeSet") == 0) {
        // strtol() reads leading digits and gives 0 when there are none, so "300ms" becomes 300,
        // while "abc" and a null value end up at 250.
        long seconds = value ? strtol(value, nullptr, 10) : 0;
        if (seconds < TEMP_CHECK_TIME_MIN)
            seconds = TEMP_CHECK_TIME_MIN;
        // A long can be wider than the field, so larger numbers are capped before the cast.
        stat.tempCheckTimeSet = int32_t(seconds > INT32_MAX ? INT32_MAX : seconds);
    }
}

void loadDebugConfig(SysStat &stat, const char *path)
{
    read_debug_switches(path, ActiveFunctions::Every,
                        [&stat](const char *name, const char *value) { setDebugFunc(stat, name, value); });
}
