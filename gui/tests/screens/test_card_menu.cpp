// The memory card menu: the split preset button, "save" with an unchanged
// or a new preset, and the format button, each answered or declined; a
// confirmed question stores the preset before the format begins and
// formats with the stored preset, never one only on the button.
#include "confirm_screen_test.h"
#include "gui/card_menu/menu_mmc_ctrl.h"
#include "gui/menu/menu_screens.h"

namespace {

using screentest::eventually;
using screentest::FormatCall;

SysEnv &settings() { return *Environment::getSysEnv(); }
SysStatus &status() { return *Environment::getSysStatus(); }

// Adds the preset button's image to the shared steps of screens that ask a question before they
// act. calls() lists the format requests made so far.
class CardMenuTest : public screentest::ConfirmScreenTest {
protected:
    static std::string ratioImage(MenuMmcCtrl &screen)
    {
        return screen.getWindow()->findWidget("mmc_ratio")->getBgImageName();
    }
};

TEST_F(CardMenuTest, SaveAndFormatAnsweredOrDeclined)
{
    // The button goes round five presets, 0 to 4: from 2, two taps give 4 and five taps are back
    // at 2, while one tap from 4 gives 0. For "format takes the stored preset" the button stands
    // at 3 after two taps, yet 1 is formatted with.
    const struct Case {
        const char *name;
        int32_t stored;
        int ratioTaps;
        const char *button;
        std::optional<Answer> answer;  // none: no question is asked
        int formatted;                 // the preset formatted with; -1 none
        bool stillOpen;
    } cases[] = {
        {"save unchanged closes", 2, 0, "save", std::nullopt, -1, false},
        {"save a full lap of taps closes", 2, 5, "save", std::nullopt, -1, false},
        {"save new declined", 2, 1, "save", Answer::Cancel, -1, true},
        {"save new confirmed", 2, 2, "save", Answer::Confirm, 4, true},
        {"save past the last wraps", 4, 1, "save", Answer::Confirm, 0, true},
        {"format declined", 1, 0, "mmc_format", Answer::Cancel, -1, true},
        {"format takes the stored preset", 1, 2, "mmc_format", Answer::Confirm, 1, true},
    };
    ASSERT_NE(menu_screen_maker(MenuScreen::Memory).create, nullptr) << "the main menu's memory entry";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the calls, the file, the preset and menuBusy are set
        // back for each. Emptying sysenv.cfg lets a later "" mean that nothing was written.
        calls().clear();
        guitest::write_host_file(path("/mnt/SD0/Configs/sysenv.cfg"), "");
        settings().cardSplit = c.stored;
        status().menuBusy = 0;
        MenuMmcCtrl screen;
        screen.showScreen(true);
        ASSERT_NE(screen.getWindow(), nullptr);
        for (int tap = 0; tap < c.ratioTaps; ++tap)
            tapOn(screen, "mmc_ratio");
        if (c.answer) {
            press(screen, c.button);
            // The button is a const char *, so it is turned into a string to compare the text and
            // not the pointers. Saving a new preset and formatting ask different questions.
            answer(screen, c.button == std::string("save") ? MSGBOX_MMC_RATIO : MSGBOX_MMC_DATA, *c.answer);
        } else {
            tapOn(screen, c.button);
        }

        EXPECT_EQ(screen.getWindow() != nullptr, c.stillOpen);
        if (c.formatted < 0) {
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(settings().cardSplit, c.stored);
            EXPECT_EQ(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")), "") << "nothing written";
            EXPECT_EQ(status().menuBusy, 0);
            // The button can be read just while the window is open; the cases that close have none
            // left.
            if (c.stillOpen) {
                EXPECT_EQ(screen.getButtonsConnItemPos("mmc_ratio"), c.stored) << "back to the stored preset";
                EXPECT_EQ(ratioImage(screen),
                          "share/images/mmc/malloc_0" + std::to_string(c.stored) + "_n.png");
            }
        } else {
            // Stops here when no format was asked for, as front() on an empty list is undefined.
            ASSERT_EQ(calls().size(), 1u);
            const FormatCall &call = calls().front();
            EXPECT_EQ(call.preset, c.formatted);
            EXPECT_EQ(call.variant, CardFormatVariant::Menu);
            // The value noted when the format was called, not the one left after it.
            EXPECT_EQ(call.menuBusy, 1) << "the core keeps off ACC changes";
            EXPECT_EQ(settings().cardSplit, c.formatted);
            // Just saving brings a new preset that has to be in the file first; the format button
            // uses one that is already stored.
            if (c.button == std::string("save")) {
                ASSERT_TRUE(call.stored.has_value()) << "sysenv.cfg is written before the format";
                EXPECT_EQ(call.stored->cardSplit, c.formatted);
            }
        }
        EXPECT_FALSE(MsgBox::getInstance()->isShown());
        screen.showScreen(false);
    }
}

TEST_F(CardMenuTest, AStoredPresetOutsideTheTableShowsTheDefault)
{
    // 9 lies past the last preset, 4, so the button falls back to position 0.
    settings().cardSplit = 9;
    MenuMmcCtrl screen;
    screen.showScreen(true);
    EXPECT_EQ(screen.getButtonsConnItemPos("mmc_ratio"), 0);
    EXPECT_EQ(ratioImage(screen), "share/images/mmc/malloc_00_n.png");
    screen.showScreen(false);
}

}  // namespace
