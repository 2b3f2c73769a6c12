// Framework start-up.
#pragma once

enum MMSINIT_FLAGS {
    MMSINIT_NONE = 0,
    MMSINIT_WINDOWMANAGER = 0x001,
    MMSINIT_EVENTS = 0x004,
    MMSINIT_GRAPHICS = 0x008,
    MMSINIT_INPUTS = 0x010,
    MMSINIT_THEMEMANAGER = 0x020,
    MMSINIT_WINDOWS = 0x100,
    MMSINIT_SILENT = 0x200,
};

// Reads the run configuration (see framework/doc/xml-schema.md), opens the
// display and input back end it names (env MMS_BACKEND overrides:
// "device", "sdl" or "headless") and starts the display and input threads.
// False, after an error line on stderr, when anything fails; the program
// then has no GUI (a desktop window already opened stays open).
bool mmsInit(int flags, int argc, char *argv[], const char *configfile, const char *appname = nullptr,
             const char *iconname = nullptr);
