// The LED patterns on the simulated board: the writes each pattern makes,
// in their order, the presets from the settings, and a pattern set twice
// writing nothing the second time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_one/led_ctrl.h"
#include "gui_test_support.h"

namespace {

// Sets patterns on LedCtrl and compares the echo commands it leaves in the shell journal with the
// expected list, order included. The journal only grows, so the fixture remembers how far it has
// read and writes() returns just what is new. Calling writes() before a pattern is set therefore
// throws away earlier output.
class LedTest : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        // The folders must exist first, since a shell redirect cannot create a missing directory.
        ASSERT_EQ(system(("mkdir -p " + path("/sim") + " " + path(kGpio) + " " + path(kRearChip)).c_str()),
                  0);
    }
    // The attribute writes since the last call, as "attribute=value".
    std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        std::vector<std::string> lines = guitest::journal_lines(root, "shell: /bin/echo ");
        for (size_t i = seen_; i < lines.size(); i++) {
            const std::string &line = lines[i];
            // A line like "500 > /x/status -> 0" becomes "status=500". The last slash in the line
            // has to belong to the path, so nothing after the arrow may contain one.
            size_t arrow = line.find(" > "), slash = line.rfind('/'), end = line.find(" -> ");
            out.push_back(line.substr(slash + 1, end - slash - 1) + "=" + line.substr(0, arrow));
        }
        seen_ = lines.size();
        return out;
    }
    static constexpr const char *kGpio = "/sys/devices/platform/mavo-gpio";
    static constexpr const char *kRearChip = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044";
    size_t seen_ = 0;
};

using Writes = std::vector<std::string>;

TEST_F(LedTest, EachPatternWritesItsElementsInOrder)
{
    const struct {
        const char *name;
        int front, rear;  // SysEnv frontLed and rearLed
        void (*set)(LedCtrl &);
        uint8_t state;
        // In these rows mode is written only when ring is not 0, and utc=0 closes the ring group.
        // Events write that group before run and status, the other patterns after them.
        Writes writes;
    } cases[] = {
        {"record stopped",
         1,
         1,
         [](LedCtrl &l) { l.setRecording(); },
         6,
         {"run=1", "status=0", "ring=0", "utc=14", "utc=0"}},
        {"all on",
         1,
         1,
         [](LedCtrl &l) { l.setAllOn(); },
         5,
         {"run=1", "status=1", "ring=2", "mode=100000", "utc=0"}},
        {"normal, drive, LEDs on",
         1,
         1,
         [](LedCtrl &l) { l.setStopped(1); },
         3,
         {"run=1", "status=500", "ring=1", "mode=250", "utc=15", "utc=0"}},
        {"normal, parking, LEDs off",
         2,
         2,
         [](LedCtrl &l) { l.setStopped(2); },
         4,
         {"run=500", "status=500", "ring=0", "utc=14", "utc=0"}},
        {"event, drive, preset 1",
         1,
         1,
         [](LedCtrl &l) { l.setEventRecording(1); },
         1,
         {"ring=2", "mode=500", "utc=15", "utc=0", "run=1", "status=250"}},
        {"event, parking, preset 2",
         0,
         0,
         [](LedCtrl &l) { l.setEventRecording(2); },
         2,
         {"ring=2", "mode=250", "utc=16", "utc=0", "run=500", "status=250"}},
        {"event, rear LED setting 2 is off",
         0,
         2,
         [](LedCtrl &l) { l.setEventRecording(1); },
         1,
         {"ring=2", "mode=250", "utc=14", "utc=0", "run=1", "status=250"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, because a pattern already in place writes nothing and
        // several cases end in state 1.
        LedCtrl leds;
        leds.setConfig(c.front, 7, c.rear);
        writes();
        c.set(leds);
        EXPECT_EQ(leds.state(), c.state);
        EXPECT_EQ(writes(), c.writes);
    }
}

TEST_F(LedTest, ThePatternInPlaceIsNotWrittenAgainAndOtherSettingsKeepThePresets)
{
    LedCtrl leds;
    leds.setConfig(0, 0, 0);
    leds.setConfig(3, 0, -1);  // out of range: presets stay 2
    leds.setStopped(1);
    // Nothing was read before this, so the exact list also shows that neither setConfig() call
    // writes to the board.
    EXPECT_EQ(writes(), (Writes{"run=1", "status=500", "ring=1", "mode=250", "utc=15", "utc=0"}));
    leds.setStopped(1);
    EXPECT_EQ(writes(), Writes{}) << "already in state 3";
    leds.setStopped(2);
    // The first write tells the modes apart: run=1 for mode 1, run=500 for mode 2.
    EXPECT_EQ(writes().front(), "run=500") << "another mode is another pattern";
}

}  // namespace
