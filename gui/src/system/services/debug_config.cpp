/*
 * Passes the switches read from the debug file to setDebugFunction, name by name.
 */
#include "sysio/debug_switches.h"
#include "system/services/environment.h"

void Environment::loadDebugConfig()
{
    read_debug_switches(DEBUG_XML_PATH, ActiveFunctions::First,
                        [this](const char *name, const char *enable) { setDebugFunction(name, enable); });
}
