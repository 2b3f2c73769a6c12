// Fixture of the screens whose actions end in the card format: the format
// entry is replaced by one that records what it was asked and what the
// settings file held at that moment; taps start an action without waiting
// for it, and the confirm popups are answered as a person would.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "base/card_format_port.h"
#include "base/screen_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "screen_env.h"
#include "sysio/file_io.h"
#include "system/services/environment.h"
#include "system/services/sysenv.h"

namespace screentest {

struct FormatCall {
    int preset;
    CardFormatVariant variant;
    std::optional<SysEnv> stored;  // sysenv.cfg as the format began
    int32_t menuBusy;
};

class ConfirmScreenTest : public ScreenTest {
protected:
    enum class Answer { Confirm, Cancel };

    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0);
        calls().clear();
        previous = install_card_format(&record);
    }
    void TearDown() override
    {
        install_card_format(previous);
        MsgBox::getInstance()->Delete();
        ScreenTest::TearDown();
    }

    static std::vector<FormatCall> &calls()
    {
        static std::vector<FormatCall> made;
        return made;
    }
    static std::optional<SysEnv> storedSettings()
    {
        std::string file = guitest::read_host_file(host_path(SYSENV_PATH));
        if (file.size() != SYSENV_FILE_SIZE)
            return std::nullopt;
        return sysenv_decode(reinterpret_cast<const uint8_t *>(file.data()) + 4);
    }

    // A tap on the widget; its action may still run (its question, if
    // any, keeps the harness from going idle).
    static void press(ScreenCtrl &screen, const char *widget)
    {
        MMSWidget *w = screen.getWindow()->findWidget(widget);
        ASSERT_NE(w, nullptr) << widget;
        MMSFBRectangle r = w->getGeometry();
        ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
    }
    // A tap whose action asks nothing, done.
    static void tapOn(ScreenCtrl &screen, const char *widget)
    {
        ASSERT_NO_FATAL_FAILURE(press(screen, widget));
        ASSERT_TRUE(mmstest::waitIdle());
        ASSERT_TRUE(eventually([&] { return !screen.isBusy(); }));
    }
    // Waits for the popup of that type, answers it, and waits for the action.
    static void answer(ScreenCtrl &screen, int32_t popupType, Answer answer)
    {
        MsgBox *box = MsgBox::getInstance();
        ASSERT_TRUE(eventually([&] { return box->isShown() && box->getType() == popupType; }))
            << "popup " << popupType;
        bool closed = false;
        // A touch before the popup takes input is lost, as on the device.
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            ASSERT_TRUE(mmstest::tap(answer == Answer::Confirm ? kConfirmX : kCancelX, kButtonY));
            closed = eventually([&] { return !box->isShown() || box->getType() != popupType; }, 1000);
        }
        ASSERT_TRUE(closed);
        ASSERT_TRUE(eventually([&] { return !screen.isBusy(); }));
    }

    static constexpr int kConfirmX = 520, kCancelX = 280, kButtonY = 335;

private:
    static void record(int preset, CardFormatVariant variant)
    {
        calls().push_back({preset, variant, storedSettings(), Environment::getSysStatus()->menuBusy});
    }
    CardFormatEntry previous = nullptr;
};

}  // namespace screentest
