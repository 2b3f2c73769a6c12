// A screen test that taps widgets as a person would and leaves no popup
// behind for the next case.
#pragma once

#include "base/screen_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "screen_env.h"

namespace screentest {

class TappedScreenTest : public ScreenTest {
protected:
    void TearDown() override
    {
        MsgBox::getInstance()->Delete();
        ScreenTest::TearDown();
    }
    // Taps the widget's centre and waits until its action has run.
    void tapOn(ScreenCtrl &screen, const char *widget)
    {
        ASSERT_NO_FATAL_FAILURE(tapCentre(screen, widget));
        ASSERT_TRUE(mmstest::waitIdle());
        ASSERT_TRUE(eventually([&] { return !screen.isBusy(); }, 5000));
    }
    // Taps a widget that closes the screen; true when the save notice
    // showed while it closed.
    bool tapClosingSeesNotice(ScreenCtrl &screen, const char *widget)
    {
        tapCentre(screen, widget);
        bool seen = false;
        EXPECT_TRUE(eventually(
            [&] {
                seen = seen || (MsgBox::getInstance()->isShown() &&
                                MsgBox::getInstance()->getType() == MSGBOX_NOTICE);
                return !screen.isBusy() && screen.getWindow() == nullptr;
            },
            5000));
        return seen;
    }

private:
    void tapCentre(ScreenCtrl &screen, const char *widget)
    {
        MMSWidget *w = screen.getWindow()->findWidget(widget);
        ASSERT_NE(w, nullptr) << widget;
        MMSFBRectangle r = w->getGeometry();
        ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
    }
};

}  // namespace screentest
