// The touch calibration screen on a panel of the simulated board: a pass
// on the drawn targets switches the fitted transform on and stores it; the
// first press only hides the bar; a failed or degenerate pass, and a fit
// the start-up would refuse, show the retry guide; leaving without a
// passing calibration puts the transform back as it was on opening; a
// pass after a passing one fits raw points.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "gui/touch_calib/menu_cal_ctrl.h"
#include "mms/mmsinput.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "mms/mmswindowmanager.h"
#include "popup/msgbox.h"
#include "screen_env.h"
#include "system/services/environment.h"

namespace {

using screentest::eventually;

// The panel the tests distort: raw = finger x (1.1, 0.9) + (-20, 15).
const TouchCoefficients kInverse{1 / 1.1, 0, 20 / 1.1, 0, 1 / 0.9, -15 / 0.9};
const TouchCoefficients kEntry{1.0, 0, -10.6, 0, 1.0, 5.9};
const char *const kFitOrder[] = {"point10", "point01", "point21"};
const char *const kCheckOrder[] = {"point00", "point11", "point20"};
const char *const kTargets[] = {"point00", "point01", "point10", "point11", "point20", "point21"};

MMSInputManager &input() { return *getWindowManager()->getInputManager(); }

TouchCoefficients coefficients()
{
    TouchCoefficients c;
    input().getTouchCalibrationCoefficients(c[0], c[1], c[2], c[3], c[4], c[5]);
    return c;
}

class MenuCalTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
        input().setTouchCalibrationCoefficients(kEntry[0], kEntry[1], kEntry[2], kEntry[3], kEntry[4],
                                                kEntry[5]);
        input().setTouchCalibration(false);
        *Environment::getSysEnv() = SysEnv();
        *Environment::getTinyStorage() = TinyStorage();
    }
    void TearDown() override
    {
        screen.showScreen(false);
        MsgBox::getInstance()->Delete();
        input().setTouchCalibration(false);
        ScreenTest::TearDown();
    }

    void distort() { guitest::write_host_file(path("/sim/touch_distort"), "1.1 0.9 -20 15\n"); }
    void open()
    {
        screen.showScreen(true);
        ASSERT_NE(screen.getTouchWindow(), nullptr);
        ASSERT_TRUE(mmstest::waitIdle());
    }
    // A finger at screen (x, y).
    void tap(int x, int y)
    {
        ASSERT_TRUE(mmstest::tap(x, y));
        ASSERT_TRUE(mmstest::waitIdle());
    }
    MMSWidget *widget(const char *name) { return screen.getTouchWindow()->findWidget(name); }
    // Where the target is drawn.
    void tapOn(const char *target)
    {
        MMSWidget *w = widget(target);
        ASSERT_NE(w, nullptr) << target;
        ASSERT_TRUE(w->isVisible()) << target << " is not drawn";
        const MMSFBRectangle r = w->getGeometry();
        tap(r.x + r.w / 2, r.y + r.h / 2);
    }
    std::string visibleTargets()
    {
        std::string out;
        for (const char *t : kTargets)
            if (widget(t)->isVisible())
                out += std::string(out.empty() ? "" : " ") + t;
        return out;
    }
    std::string guide() { return widget("touch")->getBgImageName(); }
    bool barShown() { return screen.getBottomWindow() && screen.getBottomWindow()->isShown(); }
    // The press that hides the bar, and the one that shows the first target.
    void startPass()
    {
        ASSERT_TRUE(barShown());
        tap(400, 200);
        EXPECT_FALSE(barShown());
        EXPECT_EQ(guide(), "share/images/touch/start.png");
        EXPECT_EQ(visibleTargets(), "") << "the first press counts for nothing else";
        tap(400, 200);
        EXPECT_EQ(visibleTargets(), "point10");
    }
    // Fit and check presses on the targets where they are drawn.
    void passOnTheTargets()
    {
        for (const char *t : kFitOrder)
            ASSERT_NO_FATAL_FAILURE(tapOn(t));
        EXPECT_EQ(guide(), "share/images/touch/verify.png");
        for (const char *t : kCheckOrder)
            ASSERT_NO_FATAL_FAILURE(tapOn(t));
    }
    void tapSave()
    {
        tap(400, 435);
        ASSERT_TRUE(eventually([&] { return screen.getTouchWindow() == nullptr; })) << "save closes";
    }
    static void expectNear(const TouchCoefficients &got, const TouchCoefficients &want)
    {
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 0.02) << "coefficient " << i;
    }

    MenuCalCtrl screen;
};

TEST_F(MenuCalTest, PassOnADistortedPanelSwitchesTheFitOnAndStoresIt)
{
    distort();
    input().setTouchCalibration(true);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_FALSE(input().getTouchCalibration()) << "the screen measures raw points";
    EXPECT_TRUE(barShown());
    EXPECT_EQ(visibleTargets(), "");
    ASSERT_NO_FATAL_FAILURE(startPass());
    // Each press on a target moves to the next; the check follows the fit at once.
    const char *const next[] = {"point01", "point21", "point00", "point11", "point20"};
    const char *const order[] = {"point10", "point01", "point21", "point00", "point11"};
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(tapOn(order[i]));
        EXPECT_EQ(visibleTargets(), next[i]) << "after " << order[i];
    }
    guitest::Capture trace(STDERR_FILENO);
    bool notice = false;
    ASSERT_TRUE(mmstest::tap(100, 420));  // point20
    EXPECT_TRUE(eventually([&] {
        notice = notice || MsgBox::getInstance()->isShown();
        return barShown();
    }));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_TRUE(notice) << "the save notice";
    EXPECT_EQ(visibleTargets(), "");
    EXPECT_EQ(guide(), "share/images/touch/complete.png");
    EXPECT_TRUE(input().getTouchCalibration()) << "on at once";
    expectNear(coefficients(), kInverse);
    EXPECT_NE(trace.text().find("MenuCalCtrl:setSysInfo:"), std::string::npos);
    EXPECT_NE(trace.text().find("aX: [0.909"), std::string::npos) << trace.text();

    EXPECT_EQ(Environment::getSysEnv()->touchCalibrated, 1);
    const std::string sysenv = guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg"));
    ASSERT_EQ(sysenv.size(), 244u);
    EXPECT_EQ(sysenv[4 + 188], 1) << "SysEnv::touchCalibrated in the file";
    const std::string tiny = guitest::read_host_file(path("/tmp/tinyStorage.cfg"));
    ASSERT_EQ(tiny.size(), 1024u);
    int32_t marked = 0;
    TouchCoefficients stored{};
    std::memcpy(&marked, tiny.data() + 60, 4);
    std::memcpy(stored.data(), tiny.data() + 64, 48);
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(stored, coefficients()) << "the stored words are the ones in force";

    tapSave();  // a calibrated tap now
    EXPECT_TRUE(input().getTouchCalibration()) << "closing keeps the passing calibration";
    EXPECT_EQ(coefficients(), stored);
}

TEST_F(MenuCalTest, LeavingWithoutAPassPutsTheTransformBack)
{
    const struct {
        const char *name;
        std::function<void()> leave;
    } cases[] = {
        {"save at once", [this] { tapSave(); }},
        {"save after a failed check",
         [this] {
             startPass();
             for (const char *target : kFitOrder)
                 tapOn(target);
             for (int i = 0; i < 3; ++i)
                 tap(400, 100);  // far from every check target
             EXPECT_EQ(guide(), "share/images/touch/retry.png");
             EXPECT_TRUE(barShown()) << "the bar comes back";
             EXPECT_FALSE(input().getTouchCalibration());
             tapSave();
         }},
        {"the display time-out in the middle of a pass",
         [this] {
             startPass();
             tapOn("point10");
             screen.runTimeOutEvent();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        input().setTouchCalibration(true);
        ASSERT_NO_FATAL_FAILURE(open());
        EXPECT_FALSE(input().getTouchCalibration());
        c.leave();
        ASSERT_EQ(screen.getTouchWindow(), nullptr);
        EXPECT_TRUE(input().getTouchCalibration()) << "the switch as it was";
        EXPECT_EQ(coefficients(), kEntry) << "the coefficients as they were";
        EXPECT_EQ(Environment::getSysEnv()->touchCalibrated, 0) << "nothing stored";
        EXPECT_EQ(Environment::getTinyStorage()->touchCalibrated, 0);
    }
    input().setTouchCalibration(false);
    ASSERT_NO_FATAL_FAILURE(open());
    tapSave();
    EXPECT_FALSE(input().getTouchCalibration()) << "off on opening, off after";
}

TEST_F(MenuCalTest, FitPressesOnOneLineEndInRetry)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(startPass());
    guitest::Capture out(STDOUT_FILENO);
    for (int x : {200, 300, 400})
        tap(x, 200);
    EXPECT_NE(out.text().find("Error D==0"), std::string::npos);
    for (const char *target : kCheckOrder)
        tapOn(target);
    EXPECT_EQ(guide(), "share/images/touch/retry.png");
    EXPECT_TRUE(barShown());
    EXPECT_FALSE(input().getTouchCalibration());
    EXPECT_TRUE(guitest::read_host_file(path("/tmp/tinyStorage.cfg")).empty()) << "nothing stored";
}

// A panel mounted mirrored passes the check, but its fit moves the
// screen's corners across it: the start-up would not apply it, so the
// screen keeps none either.
TEST_F(MenuCalTest, AFitTheStartUpWouldRefuseEndsInRetry)
{
    guitest::write_host_file(path("/sim/touch_distort"), "-1 1 799 0\n");
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(startPass());
    guitest::Capture trace(STDOUT_FILENO);
    ASSERT_NO_FATAL_FAILURE(passOnTheTargets());
    EXPECT_NE(trace.text().find("the start-up would refuse it"), std::string::npos) << trace.text();
    EXPECT_EQ(guide(), "share/images/touch/retry.png");
    EXPECT_TRUE(barShown());
    EXPECT_FALSE(input().getTouchCalibration());
    EXPECT_EQ(Environment::getSysEnv()->touchCalibrated, 0);
    EXPECT_TRUE(guitest::read_host_file(path("/tmp/tinyStorage.cfg")).empty()) << "nothing stored";
}

// After a passing calibration the transform is on; the next pass must fit
// the panel's raw points again, not the calibrated ones.
TEST_F(MenuCalTest, APassAfterAPassingOneFitsRawPoints)
{
    distort();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(startPass());
    ASSERT_NO_FATAL_FAILURE(passOnTheTargets());
    ASSERT_TRUE(eventually([&] { return barShown(); }));
    const TouchCoefficients first = coefficients();
    expectNear(first, kInverse);

    ASSERT_NO_FATAL_FAILURE(startPass());
    EXPECT_FALSE(input().getTouchCalibration()) << "raw again while the pass runs";
    ASSERT_NO_FATAL_FAILURE(passOnTheTargets());
    ASSERT_TRUE(eventually([&] { return barShown() && !MsgBox::getInstance()->isShown(); }));
    EXPECT_EQ(guide(), "share/images/touch/complete.png");
    expectNear(coefficients(), kInverse);

    // A failed pass after it leaves the passing calibration on.
    ASSERT_NO_FATAL_FAILURE(startPass());
    for (int i = 0; i < 6; ++i)
        tap(400, 100 + 20 * i);
    EXPECT_EQ(guide(), "share/images/touch/retry.png");
    EXPECT_TRUE(input().getTouchCalibration());
    tapSave();
    EXPECT_TRUE(input().getTouchCalibration());
    expectNear(coefficients(), kInverse);
}

}  // namespace
