// Framework start-up.
#include "backend/backend.h"
#include "gfx/surface.h"
#include "mms/mmsinit.h"
#include "mms/mmstheme.h"
#include "windows/window_impl.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Starts the framework once and holds its process-wide objects. mmsInit() checks the flags, loads
// the configuration, opens a back end, ties the frame buffer to it, starts the control server,
// sets the default theme and finally starts display and input. The first step that fails prints a
// message and returns false. The up flag is set after all of them, so getWindowManager() gives
// null until start-up is complete.
struct Runtime {
    RunConfig cfg;
    bool up = false;
    std::unique_ptr<Backend> backend;
    MMSFB fb;
    MMSInputManager input;
};

Runtime &rt()
{
    static Runtime &r = *new Runtime;  // never destroyed: threads use it until exit
    return r;
}

// A flag outside this set makes mmsInit() fail instead of being ignored. Of those inside it, only
// MMSINIT_SILENT changes what mmsInit() does.
constexpr int kSupportedFlags = MMSINIT_WINDOWMANAGER | MMSINIT_EVENTS | MMSINIT_GRAPHICS | MMSINIT_INPUTS |
                                MMSINIT_THEMEMANAGER | MMSINIT_WINDOWS | MMSINIT_SILENT;

bool failInit(const std::string &msg)
{
    std::fprintf(stderr, "mmsInit: %s\n", msg.c_str());
    return false;
}

}  // namespace

Busy &busy()
{
    static Busy &b = *new Busy;  // never destroyed: threads use it until exit
    return b;
}

const RunConfig &runConfig() { return rt().cfg; }

namespace {

ControlServerStart &controlServer()
{
    static ControlServerStart start = nullptr;
    return start;
}

}  // namespace

void registerControlServer(ControlServerStart start) { controlServer() = start; }

bool startControlServer(RunConfig &cfg, std::string &error)
{
    // With no server registered, an empty socket setting is a success, but a configured socket is
    // an error, so the setting is not silently dropped.
    if (controlServer())
        return controlServer()(cfg, error);
    if (cfg.controlSocket.empty())
        return true;
    error = "no control socket in this build";
    return false;
}
bool frameworkUp() { return rt().up; }

WindowStack &windowStack()
{
    static WindowStack &s = *new WindowStack;  // never destroyed: threads use it until exit
    return s;
}

MMSInputManager *WindowStack::getInputManager() { return &rt().input; }

IMMSWindowManager *getWindowManager() { return rt().up ? &windowStack() : nullptr; }

bool mmsInit(int flags, int argc, char *argv[], const char *configfile, const char *appname,
             const char *iconname)
{
    (void)argc;
    (void)argv;
    Runtime &r = rt();
    if (r.up)
        return failInit("already started");
    if (flags & ~kSupportedFlags)
        return failInit("unsupported start flags " + std::to_string(flags & ~kSupportedFlags));
    RunConfig cfg;
    std::string error;
    if (!configfile || !loadRunConfig(configfile, cfg, error))
        return failInit(configfile ? error : "no run configuration");
    // Applied after the file, so the variable wins over it; an empty variable is ignored. The name
    // skips the file's check and is resolved by makeBackend().
    if (const char *b = std::getenv("MMS_BACKEND"); b && *b)
        cfg.backend = b;
    if (appname)
        cfg.title = appname;
    std::unique_ptr<Backend> backend = makeBackend(cfg.backend);
    if (!backend)
        return failInit("unknown back end '" + cfg.backend + "'");
    if (!fontOpen(cfg.font, error))
        return failInit(error);
    // Stored before open(), so runConfig() already returns these values to code that runs from
    // there on.
    r.cfg = cfg;
    if (!backend->open(cfg, error))
        return failInit(error);
    // The Runtime owns the back end and is never destroyed, which keeps the raw pointer b valid in
    // the presenter and the display.
    r.backend = std::move(backend);
    Backend *b = r.backend.get();
    r.fb.getFBDev()->setFD(b->fbFd());
    r.fb.getFBDev()->setPresenter([b] {
        int rc = b->refresh();
        requestRedraw();
        return rc;
    });
    mmsfb = &r.fb;
    // Passes the stored configuration, not the local one, so a change made by the server shows
    // through runConfig().
    if (!startControlServer(r.cfg, error))
        return failInit(error);
    struct stat st;
    // The path is relative to the working directory. A missing theme file is accepted, but one
    // that exists and fails to load stops the start-up.
    if (stat("share/themes/default/theme.xml", &st) == 0) {
        try {
            windowStack().getThemeManager()->setTheme("default");
        } catch (const std::exception &e) {
            return failInit(e.what());
        }
    }
    startDisplay(b);
    startInput();
    r.up = true;
    if (!(flags & MMSINIT_SILENT))
        std::printf("%s (%s) on the %s back end, %dx%d\n", appname ? appname : "mms",
                    iconname ? iconname : "", cfg.backend.c_str(), cfg.width, cfg.height);
    return true;
}
