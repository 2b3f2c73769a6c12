// The in-process event dispatch: which controllers get which event, in
// which order, and that every event, known or not, takes and releases the
// one dispatch mutex.
#include <memory>
#include <string>
#include <vector>

#include "base/base_ctrl.h"
#include "gui_test_support.h"
#include "sysio/tools.h"
#include "system/control/event_dispatch.h"
#include "system/services/environment.h"

namespace {

// Sends events through an EventDispatch to controllers that log their calls, then compares the log
// entry by entry. Each fake adds itself to the controller lists when built, the fixture then sets
// the event types that mark what it listens for, and send() wraps a heading and two values in an
// MMSEvent for onEvent(). The log is global because the fakes and the tests share it, so it has to
// be cleared before each test and between events that are checked apart.
std::vector<std::string> calls;

class FakeCtrl : public BaseCtrl {
public:
    // Only some fakes join the event list: LiveCtrl and BrowserCtrl stay out of it, yet both
    // receive events below, so leaving it does not cut a controller off.
    FakeCtrl(const std::string &ctrlName, bool inEventList)
    {
        name = ctrlName;
        addToCtrlList();
        if (inEventList)
            addToEventCtrlList();
    }
    void runRecordEvent(const std::string &status, const std::string &value) override
    {
        calls.push_back(name + " record " + status + "/" + value);
    }
    void runTimeOutEvent() override { calls.push_back(name + " timeout"); }
    void runShutDownEvent() override
    {
        // The flag is read while the handler runs, so the logged text shows that it was raised
        // before the call and not after it.
        calls.push_back(name + " shutdown" +
                        (Environment::getSysStatus()->shuttingDown ? " (flag set)" : ""));
    }
    void createHandleInputTimer() override {}
    void runHandleInput() override {}
    void startHandleInputTimer() override {}
    bool init() override { return true; }
    bool loadDialog() override { return true; }
    void showScreen(bool) override {}
    bool unloadCurrentWindows() override { return true; }
    bool loadingCurrentWindows() override { return true; }
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        // The system status outlives the fixture, so a flag left by an earlier test would show up
        // in this one.
        Environment::getSysStatus()->shuttingDown = 0;
        system->recordEventType = CTRL_EVENT_RECORDER;
        system->shutDownEventType = CTRL_EVENT_SHUTDOWN;
        mode->recordEventType = CTRL_EVENT_RECORDER;
        // A plain TIMEOUT event still passes the menu and the player by; their timeout handlers
        // run for MODE.
        menu->timeOutEventType = CTRL_EVENT_TIMEOUT;
        menu->playerEventType = CTRL_EVENT_PLAYER;
        player->timeOutEventType = CTRL_EVENT_TIMEOUT;
        player->playerEventType = CTRL_EVENT_PLAYER;
        live->recordEventType = CTRL_EVENT_RECORDER;
    }
    void TearDown() override { Environment::getSysStatus()->shuttingDown = 0; }
    void send(const std::string &heading, const std::string &status = "", const std::string &value = "")
    {
        MMSEvent event(heading);
        event.setData("status", status);
        event.setData("value", value);
        dispatch.onEvent(&event);
    }

    // Members are built in this order and destroyed in reverse. The system controller therefore
    // exists before dispatch takes its raw pointer, and dispatch goes away first.
    std::unique_ptr<FakeCtrl> system = std::make_unique<FakeCtrl>("SysCtrl", true);
    std::unique_ptr<FakeCtrl> mode = std::make_unique<FakeCtrl>("ModeCtrl", true);
    std::unique_ptr<FakeCtrl> menu = std::make_unique<FakeCtrl>("MenuMainCtrl", true);
    std::unique_ptr<FakeCtrl> player = std::make_unique<FakeCtrl>("PlayerCtrl", true);
    std::unique_ptr<FakeCtrl> live = std::make_unique<FakeCtrl>("LiveCtrl", false);
    int parkShutdowns = 0;
    EventDispatch dispatch{system.get(), [this] { parkShutdowns++; }};
};

TEST_F(Dispatch, EachEventReachesItsControllersInOrder)
{
    struct Case {
        const char *heading;
        std::vector<std::string> expected;
    } cases[] = {
        {"ZIVUDURUREVEDE.RECORDER",
         {"SysCtrl record drive/1", "ModeCtrl record drive/1", "LiveCtrl record drive/1"}},
        {"ZIVUDURUREVEDE.PLAYER", {"MenuMainCtrl record drive/1", "PlayerCtrl record drive/1"}},
        {"ZIVUDURUREVEDE.TIMEOUT", {"LiveCtrl timeout"}},
        // A mode change closes the open screens newest first.
        {"ZIVUDURUREVEDE.MODE", {"LiveCtrl timeout", "PlayerCtrl timeout", "MenuMainCtrl timeout"}},
        {"ZIVUDURUREVEDE.LDWS", {}},
        {"ZIVUDURUREVEDE.SOMETHING", {}},
    };
    for (const Case &c : cases) {
        calls.clear();
        send(c.heading, "drive", "1");
        EXPECT_EQ(calls, c.expected) << c.heading;
        // A result of 0 means the lock was obtained, so it is given back at once, before the next
        // send() needs it. The headings without a receiver go through the same check.
        EXPECT_EQ(dispatch.mutex().trylock(), 0) << c.heading << ": the mutex was released";
        dispatch.mutex().unlock();
        EXPECT_FALSE(is_event_busy()) << c.heading;
    }
}

TEST_F(Dispatch, ShutdownSetsTheFlagForTheSystemControllerOnly)
{
    mode->shutDownEventType = CTRL_EVENT_SHUTDOWN;
    send("ZIVUDURUREVEDE.SHUTDOWN");
    EXPECT_EQ(calls,
              (std::vector<std::string>{"SysCtrl shutdown (flag set)", "ModeCtrl shutdown (flag set)"}));

    // A reboot clears the system controller's membership: nothing runs.
    calls.clear();
    system->shutDownEventType = 0;
    mode->shutDownEventType = 0;
    // The first half left the flag at 1; without this reset the check for 0 below could not tell
    // whether the second event raised it.
    Environment::getSysStatus()->shuttingDown = 0;
    send("ZIVUDURUREVEDE.SHUTDOWN");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Environment::getSysStatus()->shuttingDown, 0);

    send("ZIVUDURUREVEDE.PARKSHUTDOWN");
    EXPECT_EQ(parkShutdowns, 1);
}

TEST_F(Dispatch, BrowserTakesTheTimeOutWhenItAsks)
{
    // Built last, the browser is still called before LiveCtrl, which gets its timeout as well.
    FakeCtrl browser("BrowserCtrl", false);
    browser.timeOutEventType = CTRL_EVENT_TIMEOUT;
    send("ZIVUDURUREVEDE.TIMEOUT");
    EXPECT_EQ(calls, (std::vector<std::string>{"BrowserCtrl timeout", "LiveCtrl timeout"}));
}

}  // namespace
