// The updater's debug switches, read from the card's SYSTEM folder.  Only
// nodelete changes what the updater does; the others are read and kept.
#pragma once

#include <cstdint>

extern const char *const UPDATER_DEBUG_XML_PATH;  // "/mnt/SD0/SYSTEM/debug.xml"

constexpr int32_t TEMP_CHECK_TIME_MIN = 250;

struct SysStat {
    int32_t temperature = 0;
    int32_t displayTimeoutDisable = 0;
    int32_t nodelete = 0;
    int32_t highTempNoCheck = 0;
    int32_t tempCheckTimeSet = 0;
    int32_t versionDebug = 0;

    bool operator==(const SysStat &) const = default;
};

// One switch: the on/off ones are on only for exactly "true";
// tempCheckTimeSet is a decimal number raised to 250; other names are
// ignored.
void setDebugFunc(SysStat &stat, const char *name, const char *value);
// Applies every <func> under each <function name="active"> of the file, in
// order; a missing file leaves every switch as it is.
void loadDebugConfig(SysStat &stat, const char *path = UPDATER_DEBUG_XML_PATH);
