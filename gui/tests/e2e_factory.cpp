// The factory road end to end: with PRODUCT.cfg on the card dashui shows
// the factory test screen instead of starting the recorder; its labels
// show what the simulated micro controller reports, GPS sentences on the
// line set the clock and its time label, and "exit" powers the board off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "board_session.h"
#include "gui_test_support.h"

namespace {

using namespace std::chrono_literals;

class FactoryInDeviceRoot : public BoardSession {
protected:
    std::string labelText(const std::string &name)
    {
        std::string json = widget(control("scene"), name);
        size_t at = json.find("\"text\":\"");
        return at == std::string::npos ? "" : json.substr(at + 8, json.find('"', at + 8) - at - 8);
    }
};

TEST_F(FactoryInDeviceRoot, LabelsShowTheMicroControllerGpsSetsTheTimeAndExitPowersOff)
{
    std::ofstream(root + "/mnt/SD0/PRODUCT.cfg") << "factory\n";
    ASSERT_EQ(simdev("mcu temp 31.5"), 0);
    setenv("TZ", "UTC0", 1);
    startBoard();
    ASSERT_TRUE(waitFor([&] { return labelText("temp_label") == "T:31.5"; }, 60s)) << log();
    EXPECT_EQ(labelText("acc_label"), "HI");
    EXPECT_EQ(labelText("volt_label").rfind("V: 1", 0), 0u) << labelText("volt_label");
    EXPECT_TRUE(waitFor([&] { return labelText("m3version_label") == "V1.02"; }, 10s));
    EXPECT_EQ(labelText("version_label"), "V1.004");
    EXPECT_EQ(readFile(root + "/dashui.log").find("bin/vidrec"), std::string::npos) << "no recorder";

    // 03:00:00 UTC on 6 May 2024; the factory test shows it nine hours ahead.
    std::ofstream(root + "/gps.nmea")
        << guitest::nmea_sentence("GPRMC,030000.00,A,3733.5000,N,12658.0000,E,0.0,0.0,060524,,,A");
    ASSERT_EQ(simdev("gps play " + root + "/gps.nmea"), 0);
    EXPECT_TRUE(waitFor([&] { return labelText("time_label").rfind("20240506-1200", 0) == 0; }, 20s))
        << labelText("time_label");

    // The microphone-to-speaker loop: two seconds recorded while the prompt
    // plays, then played back.
    size_t before = speakerBytes();
    ASSERT_EQ(control("tap 520 132").rfind("OK", 0), 0u);
    EXPECT_TRUE(waitFor([&] { return speakerBytes() >= before + 2 * 22050 * 2; }, 20s)) << speakerBytes();
    EXPECT_NE(readFile(root + "/sim/journal.log").find("recorder: 2 s into /tmp/test.pcm"),
              std::string::npos);
    EXPECT_TRUE(waitFor([&] { return labelText("audio_label") == "PRODUCT_AUDIO"; }, 10s));

    ASSERT_TRUE(waitFor(
        [&] {
            control("tap 520 412");
            return readFile(root + "/sim/journal.log").find("mcu POWEROFF") != std::string::npos;
        },
        15s))
        << log();
    unsetenv("TZ");
}

}  // namespace
