// The file browser on a small card: the messages on opening and closing,
// pages and tabs through real taps, the park and event popups, ignition
// off, and the files handed to the player with its next and previous steps.
#include <sys/msg.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/browser/browser_ctrl.h"
#include "gui/menu/menu_screens.h"
#include "gui/player/player_ctrl.h"
#include "mms/mmsimagewidget.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmsmenuwidget.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "screen_env.h"
#include "system/control/mode_ctrl.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

namespace {

using Sent = std::vector<std::pair<int, int>>;

// One status object is shared by the tests and the code under test, so a case that changes
// savedView or acc puts it back at its end.
SysStatus &status() { return *Environment::getSysStatus(); }

// Gives each case a card with empty recording folders and a browser over it. Cases add files by
// name, open the browser, act through real taps, and read the requests to the player back from the
// message queue.
class BrowserTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // mkdir makes one level at a time, so the folder above these must exist once the base
        // SetUp has run.
        for (const char *dir : {DRIVE_DIR, EVENT_DIR, MOTION_DIR, KEEP_DIR, TIMELAPSE_DIR, CAMCORDER_DIR})
            ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
        browser = std::make_unique<BrowserCtrl>();
    }
    void TearDown() override
    {
        // The popup goes first, then the browser, and the base last, so the browser is destroyed
        // while the test environment still stands.
        MsgBox::getInstance()->Delete();
        browser.reset();
        ScreenTest::TearDown();
    }
    // The content is filler: the dates, times and kinds that the tests look for are carried by the
    // names.
    void add(const std::string &dir, const std::string &name)
    {
        guitest::write_host_file(path(dir + "/" + name), "recording");
    }
    void open()
    {
        browser->showScreen(true);
        ASSERT_NE(browser->getWindow(), nullptr);
        ASSERT_TRUE(mmstest::waitIdle());
        // Drops the messages of the opening, so that a later check starts from an empty queue.
        sentToRecorder();
    }
    MMSWidget *widget(const char *name) { return browser->getWindow()->findWidget(name); }
    std::string label(MMSWidget *item, const char *name)
    {
        return dynamic_cast<MMSLabelWidget *>(item->findWidget(name))->getText();
    }
    // The index counts from 0 on the page shown, not in the whole list. An item's data holds its
    // place in the list: item 1 of the second page holds "5".
    MMSWidget *item(unsigned index)
    {
        return dynamic_cast<MMSMenuWidget *>(widget("file_items"))->getItem(index);
    }
    std::string files() { return dynamic_cast<MMSLabelWidget *>(widget("files"))->getText(); }
    // Taps the middle of a widget of a window and waits for its action.
    void tapOn(MMSWindow *window, MMSWidget *target)
    {
        ASSERT_NE(target, nullptr);
        // Widget positions are relative to their window while a tap takes screen coordinates, so
        // the two are added. In a popup at x = 402, a widget centred 50 pixels in is tapped at
        // 452.
        const MMSFBRectangle w = window->getGeometry();
        const MMSFBRectangle r = target->getGeometry();
        ASSERT_TRUE(mmstest::tap(w.x + r.x + r.w / 2, w.y + r.y + r.h / 2));
        ASSERT_TRUE(mmstest::waitIdle());
    }
    // Taps an item and returns the path the player asks the recorder to
    // play (the loading popup's close timer stays armed, so the wait is for
    // the request).
    std::string playItem(unsigned index)
    {
        const MMSFBRectangle r = item(index)->getGeometry();
        EXPECT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
        // Kept outside the poll because playStarts empties the queue: a request found in one round
        // would be gone in the next. If none arrives in time, the function returns an empty
        // string.
        std::vector<std::string> starts;
        EXPECT_TRUE(screentest::eventually([&] {
            for (const std::string &start : playStarts())
                starts.push_back(start);
            return !starts.empty();
        }));
        // The tap's action goes on after the request: let it end first.
        EXPECT_TRUE(mmstest::waitInputHandled());
        return starts.empty() ? "" : starts.front();
    }
    void tap(const char *name) { tapOn(browser->getWindow(), widget(name)); }
    // The text of every MSG_UI_PLAYER_START sent since the last call.
    std::vector<std::string> playStarts()
    {
        std::vector<std::string> out;
        MsgqRecord record;
        // IPC_NOWAIT ends the loop on an empty queue instead of blocking. Messages with other ids
        // are removed too, so a check on those has to come before this call.
        while (getSystemMsgQ()->recvQ(record, MSGQ_SYSTEM, IPC_NOWAIT) > 0)
            if (record.id == MSG_UI_PLAYER_START)
                out.emplace_back(record.text);
        return out;
    }

    std::unique_ptr<BrowserCtrl> browser;
};

TEST_F(BrowserTest, MessagesOnOpeningAndClosing)
{
    struct Case {
        int32_t savedView;
        Sent opening, closing;
    };
    // Opening switches to view 2: from view 0 the change is sent first, and with 2 saved it is
    // left out. Closing sets the saved view between two player stops.
    const Case cases[] = {
        {0,
         {{MSG_UI_SET_VIEW, 2}, {MSG_UI_PLAYER_READY, 0}, {MSG_UI_SET_ZOOM, 0}},
         {{MSG_UI_PLAYER_STOP, 0}, {MSG_UI_SET_VIEW, 0}, {MSG_UI_PLAYER_STOP, 0}}},
        {2,
         {{MSG_UI_PLAYER_READY, 0}, {MSG_UI_SET_ZOOM, 0}},
         {{MSG_UI_PLAYER_STOP, 0}, {MSG_UI_SET_VIEW, 2}, {MSG_UI_PLAYER_STOP, 0}}},
    };
    EXPECT_EQ(BaseCtrl::findCtrlByName("BrowserCtrl"), browser.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.savedView);
        status().savedView = c.savedView;
        // Set to 1 so that the 0 checked below proves that opening clears it.
        status().screenOpening = 1;
        browser->showScreen(true);
        EXPECT_EQ(sentToRecorder(), c.opening);
        EXPECT_EQ(status().menuBusy, 1);
        EXPECT_EQ(status().screenOpening, 0);
        EXPECT_EQ(browser->timeOutEventType, CTRL_EVENT_TIMEOUT);
        EXPECT_EQ(browser->playerEventType, CTRL_EVENT_PLAYER);
        browser->showScreen(false);
        EXPECT_EQ(sentToRecorder(), c.closing);
        EXPECT_EQ(browser->getWindow(), nullptr);
        EXPECT_EQ(status().menuBusy, 0);
        EXPECT_EQ(browser->timeOutEventType, 0);
    }
    status().savedView = 0;
}

TEST_F(BrowserTest, PagesOfTheNewestFirstAndTheirButtons)
{
    // The drive files end in seconds 10 to 14 and the event file in 20, so it is the newest of
    // six. Four fit a page: list places 0 to 3 make page 1, and 4 and 5 make page 2, where the
    // browser opens. Hence item 0 shows 03:04:14, item 1 shows 03:04:20 and item 2 is empty.
    for (int i = 0; i < 5; ++i)
        add(DRIVE_DIR, "20130102-0304" + std::to_string(10 + i) + "_DRV_D1.avi");
    add(EVENT_DIR, "20130102-030420_EVT_P2.avi");
    open();
    EXPECT_EQ(files(), "2/2");
    EXPECT_EQ(label(item(0), "prefix"), "2013.01.02");
    EXPECT_EQ(label(item(0), "surfix"), "03:04:14");
    EXPECT_EQ(item(1)->getData(), "5");
    EXPECT_EQ(label(item(1), "surfix"), "03:04:20");
    EXPECT_EQ(dynamic_cast<MMSImageWidget *>(item(1)->findWidget("type"))->getImageName(),
              "share/images/browser/fr_p.png");
    EXPECT_EQ(dynamic_cast<MMSImageWidget *>(item(0)->findWidget("type"))->getImageName(),
              "share/images/browser/front_p.png");
    EXPECT_EQ(item(2)->getData(), "");
    EXPECT_TRUE(widget("play_list_a")->isSelected());

    tap("next_page");  // older
    EXPECT_EQ(files(), "1/2");
    EXPECT_EQ(item(0)->getData(), "0");
    EXPECT_EQ(item(3)->getData(), "3");
    tap("next_page");  // older from the first page: the last
    EXPECT_EQ(files(), "2/2");
    tap("front_page");  // three newer: 1, 2, 1
    EXPECT_EQ(files(), "1/2");
    tap("top_page");
    EXPECT_EQ(files(), "2/2");

    // The five drive files still need two pages, 4 + 1. An "S" in a tab's data marks the chosen
    // one, and the tab left behind is cleared.
    tap("play_list_n");
    EXPECT_EQ(files(), "2/2");
    EXPECT_TRUE(widget("play_list_n")->isSelected());
    EXPECT_FALSE(widget("play_list_a")->isSelected());
    EXPECT_EQ(widget("play_list_n")->getData(), "S");
    EXPECT_EQ(widget("play_list_a")->getData(), "");

    // Fewer than four: the page buttons do nothing, close still closes.
    tap("play_list_e");
    tap("play_list_e");  // the popup closes again
    EXPECT_EQ(browser->getDirMode(), BrowserCtrl::DIR_HIDDEN);
    // No case file went into this tab's folder, so even the page number reads 0.
    tap("play_list_k");
    EXPECT_EQ(files(), "0/0");
    tap("top_page");
    EXPECT_EQ(files(), "0/0");
    tap("save");
    EXPECT_EQ(browser->getWindow(), nullptr);
}

TEST_F(BrowserTest, EventAndParkPopups)
{
    add(EVENT_DIR, "20130102-030405_EVT_D1.avi");
    add(EVENT_DIR, "20130102-030406_EVT_P1.avi");
    add(MOTION_DIR, "20130102-030407_MOT_P1.avi");
    add(TIMELAPSE_DIR, "20130102-030408_LAP_P1.avi");
    open();
    struct Case {
        const char *tab;
        const char *choice;
        int popupX;
        int dirMode;
    };
    const Case cases[] = {
        {"play_list_e", "main", 402, BrowserCtrl::DIR_EVENT},
        {"play_list_e", "event", 402, BrowserCtrl::DIR_EVENT},
        {"play_list_e", "all", 402, BrowserCtrl::DIR_EVENT},
        {"play_list_p", "main", 268, BrowserCtrl::DIR_PARK},
        {"play_list_p", "all", 268, BrowserCtrl::DIR_PARK},
    };
    // Row i belongs to row i of cases, so both tables must change together. For events, "main"
    // gives the D1 file and "event" the P1 file; for parking, "main" gives Motion and "all" adds
    // Timelapse.
    const std::vector<std::vector<std::string>> expected = {
        {"/mnt/SD0/Event/20130102-030405_EVT_D1.avi"},
        {"/mnt/SD0/Event/20130102-030406_EVT_P1.avi"},
        {"/mnt/SD0/Event/20130102-030405_EVT_D1.avi", "/mnt/SD0/Event/20130102-030406_EVT_P1.avi"},
        {"/mnt/SD0/Motion/20130102-030407_MOT_P1.avi"},
        {"/mnt/SD0/Motion/20130102-030407_MOT_P1.avi", "/mnt/SD0/Timelapse/20130102-030408_LAP_P1.avi"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::string(c.tab) + " " + c.choice);
        tap(c.tab);
        ASSERT_TRUE(browser->getDirWindow()->isShown());
        EXPECT_EQ(browser->getDirWindow()->getGeometry().x, c.popupX);
        EXPECT_EQ(browser->getDirMode(), c.dirMode);
        tapOn(browser->getDirWindow(), browser->getDirWindow()->findWidget(c.choice));
        EXPECT_FALSE(browser->getDirWindow()->isShown());
        EXPECT_EQ(browser->getDirMode(), BrowserCtrl::DIR_HIDDEN);
        EXPECT_EQ(browser->getList().page().paths, expected[i]);
    }
    // A touch in the popup beside its buttons only hides it.
    tap("play_list_p");
    const MMSFBRectangle popup = browser->getDirWindow()->getGeometry();
    // Three pixels above the popup's lower edge, clear of its buttons. The list must keep the two
    // files of the last choice.
    ASSERT_TRUE(mmstest::tap(popup.x + popup.w / 2, popup.y + popup.h - 3));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_FALSE(browser->getDirWindow()->isShown());
    EXPECT_EQ(browser->getList().size(), 2u);
    // While the park popup shows, the event tab does nothing.
    tap("play_list_p");
    tap("play_list_e");
    // Had the event tab answered, the mode would now be DIR_EVENT or, with the popup closed,
    // DIR_HIDDEN.
    EXPECT_EQ(browser->getDirMode(), BrowserCtrl::DIR_PARK);
}

TEST_F(BrowserTest, IgnitionOffClosesInsteadOfActing)
{
    add(DRIVE_DIR, "20130102-030405_DRV_D1.avi");
    open();
    // Changed after the opening, so the browser is already up when the ignition goes off and the
    // next tap has to notice it.
    status().acc = 0;
    tap("play_list_n");
    EXPECT_EQ(browser->getWindow(), nullptr);
    status().acc = 1;
}

TEST_F(BrowserTest, ItemsPlayAndTheListSteps)
{
    add(DRIVE_DIR, "20130102-030405_DRV_D1.avi");
    add(DRIVE_DIR, "20130102-030406_DRV_D2.avi");
    open();
    PlayerCtrl *player = browser->getPlayer();
    // Item 1 is the newer file, whose name ends in D2, and the player treats it as two-channel.
    EXPECT_EQ(playItem(1), "/mnt/SD0/Drive/20130102-030406_DRV_D2.avi");
    EXPECT_NE(player->getTopWindow(), nullptr);
    EXPECT_TRUE(player->isTwoChannel());
    EXPECT_EQ(MsgBox::getInstance()->getType(), MSGBOX_LOADING);
    browser->runRecordEvent("fps", "30");
    EXPECT_FALSE(MsgBox::getInstance()->isShown()) << "playback started";

    // Previous, previous again (the first plays again), then past the end.
    browser->onPlayNextOrPrevFile(false);
    browser->onPlayNextOrPrevFile(false);
    EXPECT_EQ(playStarts(), (std::vector<std::string>{"/mnt/SD0/Drive/20130102-030405_DRV_D1.avi",
                                                      "/mnt/SD0/Drive/20130102-030405_DRV_D1.avi"}));
    browser->onPlayNextOrPrevFile(true);
    EXPECT_EQ(playStarts().size(), 1u);
    MsgBox::getInstance()->Delete();
    guitest::Capture trace(2);
    browser->onPlayNextOrPrevFile(true);
    EXPECT_NE(trace.text().find("Next End"), std::string::npos);
    EXPECT_EQ(player->getTopWindow(), nullptr) << "the player closed";
    EXPECT_NE(browser->getWindow(), nullptr);

    // A listed file that went away, and steps on a list emptied meanwhile.
    EXPECT_EQ(playItem(0), "/mnt/SD0/Drive/20130102-030405_DRV_D1.avi");
    MsgBox::getInstance()->Delete();
    // The list is not read again, so the next step still leads to the deleted file, and the player
    // must close.
    unlink(path("/mnt/SD0/Drive/20130102-030406_DRV_D2.avi").c_str());
    browser->onPlayNextOrPrevFile(true);
    EXPECT_EQ(player->getTopWindow(), nullptr);
    tap("play_list_k");
    for (bool next : {true, false}) {
        // Shown directly, since the empty list has no item to tap.
        player->showScreen(true);
        browser->onPlayNextOrPrevFile(next);
        EXPECT_EQ(player->getTopWindow(), nullptr) << next;
    }
}

TEST_F(BrowserTest, AModeChangeClosesThePlayerAndTheBrowser)
{
    // Parents come before children, as mkdir makes one level at a time. Results are ignored, so a
    // folder that already exists does no harm.
    for (const char *folder :
         {"/sys", "/sys/devices", "/sys/devices/platform", "/sys/devices/platform/mavo-gpio"})
        mkdir(path(folder).c_str(), 0755);
    auto mode = std::make_unique<ModeCtrl>();
    mode->setConfirmLimitMs(100);
    add(DRIVE_DIR, "20130102-030405_DRV_D1.avi");
    add(DRIVE_DIR, "20130102-030406_DRV_D1.avi");
    open();
    EXPECT_EQ(playItem(0), "/mnt/SD0/Drive/20130102-030405_DRV_D1.avi");
    EXPECT_TRUE(mode->isPlayerActive()) << "the player holds mode changes back";
    // A request in hand, waiting for the player to end.
    mode->request(MODE_STOP, 1);
    ASSERT_EQ(mode->request(MODE_STOP, 1), 1);
    ASSERT_TRUE(screentest::eventually([&] { return mode->isBusy(); }));
    // There is a second file to step to, so the closing comes from the waiting mode request and
    // not from the end of the list. Here the browser closes as well, whereas at the end of the
    // list it stays open.
    browser->onPlayNextOrPrevFile(true);
    EXPECT_EQ(browser->getPlayer()->getTopWindow(), nullptr);
    EXPECT_EQ(browser->getWindow(), nullptr);
    EXPECT_FALSE(mode->isPlayerActive());
    EXPECT_TRUE(screentest::eventually([&] { return !mode->isBusy(); }, 5000));
    mode.reset();
}

TEST_F(BrowserTest, TheMainMenusPlaybackEntryMakesAndOpensTheBrowser)
{
    // Destroys the fixture's own browser first, so that two of them do not stand in the name
    // registry at once.
    browser.reset();
    const MenuScreenMaker &maker = menu_screen_maker(MenuScreen::Playback);
    ASSERT_NE(maker.create, nullptr);
    ASSERT_NE(maker.showEventFiles, nullptr);
    browser.reset(dynamic_cast<BrowserCtrl *>(maker.create()));
    ASSERT_NE(browser, nullptr);
    add(EVENT_DIR, "20130102-030405_EVT_P1.avi");
    add(EVENT_DIR, "20130102-040405_EVT_P1.avi");
    time_t at = 0;
    ASSERT_TRUE(getFileNameTime("20130102-030405_EVT_P1.avi", at));
    status().screenOpening = 1;
    // The range starts at the first file's own time and ends 60 seconds later. The other file is
    // an hour younger and must be left out of the list.
    maker.showEventFiles(browser.get(), at, at + 60);
    ASSERT_NE(browser->getWindow(), nullptr);
    EXPECT_TRUE(browser->getWindow()->isShown());
    EXPECT_TRUE(widget("play_list_e")->isSelected());
    EXPECT_EQ(widget("play_list_e")->getData(), "S");
    EXPECT_EQ(browser->getList().page().paths,
              std::vector<std::string>{"/mnt/SD0/Event/20130102-030405_EVT_P1.avi"});
    EXPECT_EQ(status().screenOpening, 0);
    // A plain showScreen(true) sends the ready and zoom messages and, if needed, a view change;
    // this entry must leave the queue empty.
    EXPECT_EQ(sentToRecorder(), Sent{}) << "no message on this way in";
}

}  // namespace
