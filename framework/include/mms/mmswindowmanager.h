// The window manager: stacking of the root windows and access to the
// theme manager, translator and input manager.
#pragma once

class MMSWindow;
class MMSThemeManager;
class MMSTranslator;
class MMSInputManager;

class IMMSWindowManager {
public:
    virtual ~IMMSWindowManager() = default;
    virtual MMSThemeManager *getThemeManager() = 0;
    virtual MMSTranslator *getTranslator() = 0;
    virtual MMSInputManager *getInputManager() = 0;
    // The window that stays above every other root window while shown.
    virtual void setToplevelWindow(MMSWindow *window) = 0;
};

// Valid after mmsInit; null before.
IMMSWindowManager *getWindowManager();
