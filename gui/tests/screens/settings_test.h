// Fixture of the settings screen tests: the card's Configs folder, taps on
// a screen's widgets that wait for the action, the popups an action showed,
// and what a save left behind (sysenv.cfg, commands to the recorder, the
// board's mixer lines in the journal).
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/screen_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/wire.h"
#include "screen_env.h"
#include "system/services/environment.h"

namespace screentest {

class SettingsTest : public ScreenTest {
protected:
    using Sent = std::vector<std::pair<int, int>>;

    void SetUp() override
    {
        ScreenTest::SetUp();
        for (const char *folder : {"/mnt/SD0/Configs", "/sim"})
            ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0);
    }
    void TearDown() override
    {
        MsgBox::getInstance()->Delete();
        ScreenTest::TearDown();
    }
    static SysEnv &settings() { return *Environment::getSysEnv(); }
    static SysStatus &status() { return *Environment::getSysStatus(); }

    void tapOn(ScreenCtrl &screen, const char *widget)
    {
        ASSERT_NE(screen.getWindow(), nullptr) << widget;
        MMSWidget *w = screen.getWindow()->findWidget(widget);
        ASSERT_NE(w, nullptr) << widget;
        MMSFBRectangle r = w->getGeometry();
        ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
        ASSERT_TRUE(mmstest::waitIdle());
        ASSERT_TRUE(eventually([&] { return !screen.isBusy(); }, 10000));
    }
    // Taps and waits until the screen closed; the notice images shown meanwhile, in order.
    std::vector<std::string> tapUntilClosed(ScreenCtrl &screen, const char *widget)
    {
        MMSWidget *w = screen.getWindow()->findWidget(widget);
        MMSFBRectangle r = w->getGeometry();
        EXPECT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
        std::vector<std::string> notices;
        EXPECT_TRUE(eventually(
            [&] {
                const std::string image = shownPopupImage();
                if (!image.empty() && (notices.empty() || notices.back() != image))
                    notices.push_back(image);
                return !screen.isBusy() && screen.getWindow() == nullptr;
            },
            10000));
        return notices;
    }
    // The image of the popup shown, "" when none: read from the scene, under
    // the framework's lock, as the popup may close on its own thread.
    static std::string shownPopupImage()
    {
        const std::string scene = mmstest::sceneJson();
        const std::string shown = "\"shown\":true";
        const std::string image = "\"bgimage\":\"";
        for (size_t at = scene.find("\"type\":\"popup\""); at != std::string::npos;
             at = scene.find("\"type\":\"popup\"", at + 1)) {
            const size_t flag = scene.find("\"shown\":", at);
            const size_t name = scene.find(image, at);
            if (flag == std::string::npos || name == std::string::npos ||
                scene.compare(flag, shown.size(), shown) != 0)
                continue;
            const size_t begin = name + image.size();
            return scene.substr(begin, scene.find('"', begin) - begin);
        }
        return "";
    }
    static std::string imageOf(ScreenCtrl &screen, const char *widget)
    {
        return screen.getWindow()->findWidget(widget)->getBgImageName();
    }
    bool fileWritten() const { return !guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")).empty(); }
    // The word at byte offset of the record in sysenv.cfg (behind its magic).
    int32_t storedWord(size_t offset) const
    {
        const std::string file = guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg"));
        EXPECT_EQ(file.size(), SYSENV_FILE_SIZE);
        if (file.size() != SYSENV_FILE_SIZE)
            return -1;
        return wire_get_i32(reinterpret_cast<const uint8_t *>(file.data()) + 4 + offset);
    }
    // The record sysenv.cfg holds.
    SysEnv storedRecord() const
    {
        const std::string file = guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg"));
        EXPECT_EQ(file.size(), SYSENV_FILE_SIZE);
        return file.size() == SYSENV_FILE_SIZE
                   ? sysenv_decode(reinterpret_cast<const uint8_t *>(file.data()) + 4)
                   : SysEnv{};
    }
    // The board's mixer settings since the last call, as "numid=N V".
    std::vector<std::string> mixerLines()
    {
        std::vector<std::string> lines = guitest::journal_lines(root, "mixer: ");
        std::vector<std::string> fresh(lines.begin() + long(mixerSeen), lines.end());
        mixerSeen = lines.size();
        return fresh;
    }

private:
    size_t mixerSeen = 0;
};

}  // namespace screentest
