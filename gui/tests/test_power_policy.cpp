// The power rules as scenarios: ACC changes with their counts and the
// parking timer, the low-voltage cut-off on 12 V and 24 V systems, the
// heat rules, and what the micro controller's status frames trigger.
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "system/control/mode_ctrl.h"
#include "system/control/power_policy.h"
#include "system/services/environment.h"

namespace {

// Runs the power rules without hardware or real waiting. The policy reads time from a lambda over
// a plain counter, takes its inputs and settings from the process-wide status and environment, and
// acts only through PowerActions. Here each action becomes a string such as "timer 43200000", so
// comparing the list checks the order of actions and that nothing else was done. Counts live in
// the policy object, so table rows that drive a policy build a fresh one, while the shared status
// carries over and has to be set again for each row.
struct Recorder : PowerActions {
    std::vector<std::string> calls;
    bool acceptMode = true;
    bool requestMode(int32_t code) override
    {
        // A code outside these three is recorded as "mode ?", so an unexpected request still shows
        // up in the compared list.
        calls.push_back(code == MODE_ACCHI         ? "mode ACCHI"
                        : code == MODE_ACCLO       ? "mode ACCLO"
                        : code == MODE_ACCNOTEQUAL ? "mode ACCNOTEQUAL"
                                                   : "mode ?");
        // The call is recorded before the answer is given, so a refused request appears in the
        // list as well.
        return acceptMode;
    }
    void requestShutDown(int reason) override { calls.push_back("shutdown " + std::to_string(reason)); }
    void startParkingTimer(unsigned ms) override { calls.push_back("timer " + std::to_string(ms)); }
    void stopParkingTimer() override { calls.push_back("timer stop"); }
    void pushLive(int32_t code) override { calls.push_back("live " + std::to_string(code)); }
    void sendHeatOff(uint8_t acc) override { calls.push_back("heat off " + std::to_string(acc)); }
    void sendPoll() override { calls.push_back("poll"); }
    void powerLost() override { calls.push_back("power lost"); }
    void powerKeyPressed() override { calls.push_back("power key"); }
    bool has(const std::string &call) const
    {
        for (const std::string &c : calls)
            if (c == call)
                return true;
        return false;
    }
};

class Policy : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        *Environment::getSysEnv() = SysEnv{};
        // The status is shared by the whole process, so values left by an earlier test are
        // overwritten here one by one.
        SysStatus &s = *Environment::getSysStatus();
        s.booting = 0;
        s.accChanging = 0;
        s.menuBusy = 0;
        s.shuttingDown = 0;
        s.acc = 1;
        s.lcdOff = 0;
        s.recorderOn = 1;
        // Readings that trigger nothing by themselves: 13.0 V is above the highest 12 V limit,
        // 12.2 V, and 25 degrees is below the display and power-off limits.
        s.voltage = 13.0;
        s.volt24 = 0;
        s.sysTemp = 25.0;
        s.highTempNoCheck = 0;
        s.debugMode = 1;  // no boot-time record in these runs
        // The heat rules do nothing until this call. The low-voltage cut-off does not depend on
        // it: policies built without it in the tests below still shut down.
        policy.setInitDone();
    }
    void TearDown() override
    {
        // Puts back the two values that could change how later tests in the same process behave.
        Environment::getSysStatus()->lcdOff = 0;
        Environment::getSysStatus()->debugMode = 0;
        DeviceRoot::TearDown();
    }
    // One pass a second later on the fake clock.
    void pass(int accLine)
    {
        // The clock moves before the check, so each pass lies 1000 ms after the last one and
        // clears the 950 ms spacing that ACC checks need.
        now += 1000;
        policy.checkPower(accLine);
    }
    SysStatus &s() { return *Environment::getSysStatus(); }
    SysEnv &env() { return *Environment::getSysEnv(); }

    Recorder actions;
    // Must stay declared before the policy, as actions must: members are built in declaration
    // order, and the policy is handed both of them.
    unsigned now = 5000;
    PowerPolicy policy{actions, [this] { return now; }};
};

TEST_F(Policy, AccNeedsFiveChecksASecondApart)
{
    // acc starts at 1, so a line value of 0 disagrees and each pass adds one. Four passes stop
    // just short of the five that trigger a change.
    for (int i = 0; i < 4; i++)
        pass(0);
    EXPECT_EQ(policy.accChangeCount(), 4);
    pass(1);
    EXPECT_EQ(policy.accChangeCount(), 0) << "one agreeing check starts the count again";
    EXPECT_TRUE(actions.calls.empty());

    // Checks closer than 950 ms do not count.
    for (int i = 0; i < 10; i++) {
        // The ten checks span only 900 ms, from 10100 to 11000. Whichever of them counts, a second
        // would need another 950 ms, so the result is exactly 1.
        now += 100;
        policy.checkAcc(0);
    }
    EXPECT_EQ(policy.accChangeCount(), 1);
    actions.calls.clear();
    // One check is already counted, so four more make five and the change goes through.
    for (int i = 0; i < 4; i++)
        pass(0);
    // 43200000 ms is 12 hours, the interval of parkingTime 1. The old timer is stopped before the
    // new one starts.
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"mode ACCLO", "timer stop", "timer 43200000"}));
    EXPECT_EQ(s().acc, 0);
    // The flag stays set after an accepted change, and while it is set no further change is
    // requested, as the "change running" row of the next test shows.
    EXPECT_EQ(s().accChanging, 1);
    EXPECT_EQ(s().accOnPending, 0);
}

TEST_F(Policy, AccRulesByStateAndSetting)
{
    struct Case {
        const char *name;
        int32_t startAcc, line;
        int32_t parkRecOff, parkingTime;
        bool accepted;
        int32_t booting, menuBusy, accChanging;
        std::vector<std::string> calls;
        // acc follows the line only when the mode request is accepted. The refused, blocked and
        // shut-down rows keep their starting value.
        int32_t accAfter;
    } cases[] = {
        {"ACC on", 0, 1, 0, 1, true, 0, 0, 0, {"mode ACCHI", "timer stop"}, 1},
        {"ACC off, 6 h", 1, 0, 0, 0, true, 0, 0, 0, {"mode ACCLO", "timer stop", "timer 21600000"}, 0},
        {"ACC off, 60 h", 1, 0, 0, 4, true, 0, 0, 0, {"mode ACCLO", "timer stop", "timer 216000000"}, 0},
        {"ACC off, timer off", 1, 0, 0, 5, true, 0, 0, 0, {"mode ACCLO", "timer stop"}, 0},
        {"ACC off, parking recording off", 1, 0, 1, 1, true, 0, 0, 0, {"shutdown 0"}, 1},
        {"refused request", 1, 0, 0, 1, false, 0, 0, 0, {"mode ACCLO"}, 1},
        {"booting", 1, 0, 0, 1, true, 1, 0, 0, {}, 1},
        {"menu busy", 1, 0, 0, 1, true, 0, 1, 0, {}, 1},
        {"change running", 1, 0, 0, 1, true, 0, 0, 1, {}, 1},
    };
    for (const Case &c : cases) {
        PowerPolicy fresh(actions, [this] { return now; });
        actions.calls.clear();
        actions.acceptMode = c.accepted;
        s().acc = c.startAcc;
        s().accChanging = c.accChanging;
        s().booting = c.booting;
        s().menuBusy = c.menuBusy;
        env().parkRecOff = c.parkRecOff;
        env().parkingTime = c.parkingTime;
        // Five checks are exactly the number needed, so a rule that holds the change back is
        // tested at the moment it would otherwise happen.
        for (int i = 0; i < 5; i++) {
            now += 1000;
            fresh.checkAcc(c.line);
        }
        EXPECT_EQ(actions.calls, c.calls) << c.name;
        EXPECT_EQ(s().acc, c.accAfter) << c.name;
        // The count is back at 0 in each row, whether the change was made, refused, or blocked by
        // booting, menuBusy or accChanging.
        EXPECT_EQ(fresh.accChangeCount(), 0) << c.name;
    }
}

TEST_F(Policy, LowVoltageThresholdsAt12And24Volt)
{
    struct Case {
        const char *name;
        int volt24, preset;
        double shown;
        bool low;
    } cases[] = {
        {"12 V preset 0 at 11.6 counts", 0, 0, 11.6, true},
        {"12 V preset 1 at 11.8 counts", 0, 1, 11.8, true},
        {"12 V preset 2 at 12.0 does not", 0, 2, 12.0, false},
        {"12 V preset 3 at 12.2 does not", 0, 3, 12.2, false},
        {"12 V preset 3 at 12.1", 0, 3, 12.1, true},
        {"24 V preset 0 at 23.2 counts", 1, 0, 23.2, true},
        {"24 V preset 1 at 23.6 counts", 1, 1, 23.6, true},
        {"24 V preset 2 at 24.0 does not", 1, 2, 24.0, false},
        {"24 V preset 3 at 24.4 does not", 1, 3, 24.4, false},
        {"24 V preset 0 at 25.0", 1, 0, 25.0, false},
    };
    // The limit is a single precision value widened to double, which decides readings that equal
    // the preset. 11.6 is stored as about 11.6000004, so a reading of 11.6 is below it and low.
    // 12.2 is stored as about 12.1999998, so a reading of 12.2 is not.
    for (const Case &c : cases)
        EXPECT_EQ(c.shown < double(low_voltage_threshold(c.volt24, c.preset)), c.low) << c.name;
}

TEST_F(Policy, LowVoltageCountsAndResets)
{
    // Low voltage is counted only with ACC off. The passes below also report the line as 0, so it
    // agrees with acc and no ACC change mixes in.
    s().acc = 0;
    env().lowVoltCut = 3;  // 12.2 V
    auto passes = [&](double volts, int count) {
        s().voltage = volts;
        for (int i = 0; i < count; i++)
            pass(0);
    };
    // Three good passes reset; two do not.
    passes(11.5, 30);
    EXPECT_EQ(policy.lowVoltageCount(), 30);
    passes(12.5, 2);
    // Good passes keep adding to the count until the third in a row: 30 low ones and 2 good ones
    // make 32, and the next good one sets it to 0.
    EXPECT_EQ(policy.lowVoltageCount(), 32);
    passes(12.5, 1);
    EXPECT_EQ(policy.lowVoltageCount(), 0);
    // More than 60 low passes shut down, and not before.
    passes(11.5, 60);
    EXPECT_FALSE(actions.has("shutdown 4"));
    passes(11.5, 1);
    EXPECT_TRUE(actions.has("shutdown 4"));

    // 24 V system detected from the voltage itself: 23.0 V is low at preset 0.
    PowerPolicy fresh(actions, [this] { return now; });
    actions.calls.clear();
    env().lowVoltCut = 0;
    // 23.0 V is below the 24 V limit of 23.2 but far above the 12 V limit of 11.6, so the shutdown
    // can only follow if the system was recognised as 24 V.
    s().voltage = 23.0;
    // 61 is the first count above 60, so the pass that detects the 24 V system must already count
    // as low.
    for (int i = 0; i < 61; i++) {
        now += 1000;
        fresh.checkPower(0);
    }
    EXPECT_EQ(s().volt24, 1);
    EXPECT_TRUE(actions.has("shutdown 4"));

    // ACC on, or the cut-off off: no count.
    PowerPolicy other(actions, [this] { return now; });
    // 11.0 V is below each preset's limit, so a count of 0 can only come from ACC being on or,
    // with lowVoltCut 4, from the cut-off being off.
    s().voltage = 11.0;
    other.checkLowVoltage(1);
    EXPECT_EQ(other.lowVoltageCount(), 0);
    env().lowVoltCut = 4;
    other.checkLowVoltage(0);
    EXPECT_EQ(other.lowVoltageCount(), 0);
}

// Many passes at exactly the preset's value: the presets whose single
// precision value lies above the decimal count it as low and shut down;
// the others never count it.
TEST_F(Policy, LowVoltageAtExactlyThePresetOverManyPasses)
{
    struct Case {
        const char *name;
        int32_t preset;
        double shown;
        bool shutsDown;
    } cases[] = {
        {"12 V preset 0 at 11.6", 0, 11.6, true},  {"12 V preset 1 at 11.8", 1, 11.8, true},
        {"12 V preset 2 at 12.0", 2, 12.0, false}, {"12 V preset 3 at 12.2", 3, 12.2, false},
        {"24 V preset 0 at 23.2", 0, 23.2, true},  {"24 V preset 1 at 23.6", 1, 23.6, true},
        {"24 V preset 2 at 24.0", 2, 24.0, false}, {"24 V preset 3 at 24.4", 3, 24.4, false},
    };
    s().acc = 0;
    for (const Case &c : cases) {
        PowerPolicy fresh(actions, [this] { return now; });
        actions.calls.clear();
        env().lowVoltCut = c.preset;
        // The rows leave volt24 alone: the policy has to tell 12 V from 24 V by this reading
        // before it picks the limit.
        s().voltage = c.shown;
        for (int i = 0; i < 100; i++) {
            now += 1000;
            fresh.checkPower(0);
        }
        EXPECT_EQ(actions.has("shutdown 4"), c.shutsDown) << c.name;
        // Staying below 61 would be enough to avoid the shutdown. The stricter check for 0 shows
        // that such a reading is never taken as low.
        if (!c.shutsDown) {
            EXPECT_EQ(fresh.lowVoltageCount(), 0) << c.name;
        }
    }
}

TEST_F(Policy, HeatRules)
{
    struct Case {
        const char *name;
        double temperature;
        int32_t acc, lcdOff, noCheck;
        std::vector<std::string> calls;
        // The display goes off at 70 and comes back only below 65. In between it keeps its state,
        // so that a temperature hovering near one limit does not switch it back and forth: at 67
        // with the display off it stays off.
        int32_t lcdOffAfter;
        bool powerOffRequest;
        std::string line;  // the info line's text, empty for none
    } cases[] = {
        {"normal", 50, 1, 0, 0, {}, 0, false, ""},
        {"70: display off",
         70,
         1,
         0,
         0,
         {"live 17"},
         1,
         false,
         "temp_lcdoff(70) =< sysTemp(70.000000) < temp_poweroff_now(90) lcdOff(0)/recorderOn(1),ACC(1)"},
        {"89.9 with ACC off: display off only",
         89.9,
         0,
         0,
         0,
         {"live 17"},
         1,
         false,
         "temp_lcdoff(70) =< sysTemp(89.900000) < temp_poweroff_now(90) lcdOff(0)/recorderOn(1),ACC(0)"},
        {"90 with ACC on: display off only",
         90,
         1,
         0,
         0,
         {"live 17"},
         1,
         false,
         "sysTemp(90.000000) >= temp_poweroff_now(90) lcdOff(0)/recorderOn(1),ACC(1)"},
        {"90 with ACC off: power off",
         90,
         0,
         0,
         0,
         {"heat off 0", "shutdown 3"},
         0,
         true,
         "sysTemp(90.000000) >= temp_poweroff_now(90) lcdOff(0)/recorderOn(1),ACC(0)"},
        {"67 with display off: stays off", 67, 1, 1, 0, {}, 1, false, ""},
        {"64 with display off: back on",
         64,
         1,
         1,
         0,
         {"live 18"},
         0,
         false,
         "sysTemp(64.000000) < temp_lcdon(65) lcdOff(1)/recorderOn(1)/ACC(1)"},
        {"debug switch: no display off", 75, 1, 0, 1, {}, 0, false, ""},
        {"debug switch: still the power off",
         91,
         0,
         0,
         1,
         {"heat off 0", "shutdown 3"},
         0,
         true,
         "sysTemp(91.000000) >= temp_poweroff_now(90) lcdOff(0)/recorderOn(1),ACC(0)"},
    };
    for (const Case &c : cases) {
        // A power-off request stays in the policy, so reusing one object would carry it into the
        // next row.
        PowerPolicy fresh(actions, [this] { return now; });
        fresh.setInitDone();
        actions.calls.clear();
        s().sysTemp = c.temperature;
        s().acc = c.acc;
        s().lcdOff = c.lcdOff;
        s().highTempNoCheck = c.noCheck;
        s().booting = 1;  // keeps the other rules out of this table
        // Opened just before the single pass, so the text searched below comes from this row
        // alone.
        guitest::Capture out(STDOUT_FILENO);
        fresh.checkPower(c.acc);
        const std::string console = out.text();
        // The heat lines in the table all contain "sysTemp(", so its absence shows that none of
        // them was printed.
        if (c.line.empty())
            EXPECT_EQ(console.find("sysTemp("), std::string::npos) << c.name << ": " << console;
        else
            EXPECT_NE(console.find(": info: " + c.line + "\n"), std::string::npos)
                << c.name << ": " << console;
        // Heat power-off needs 90 degrees and ACC off. It sends "heat off" before the shutdown and
        // skips the display step, so "live 17" is missing and lcdOff stays 0. With ACC on, 90
        // degrees only turns the display off.
        EXPECT_EQ(actions.calls, c.calls) << c.name;
        EXPECT_EQ(s().lcdOff, c.lcdOffAfter) << c.name;
        EXPECT_EQ(fresh.powerOffRequest(), c.powerOffRequest) << c.name;
    }
    // Nothing before the start-up step is done.
    PowerPolicy early(actions, [this] { return now; });
    actions.calls.clear();
    // 95 degrees with ACC off would power off, as the 90 degree row does, if setInitDone() had
    // been called. highTempNoCheck, still 1 from the last row, does not hold that back.
    s().sysTemp = 95;
    s().acc = 0;
    early.checkPower(0);
    EXPECT_TRUE(actions.calls.empty());
}

// Builds a seven-byte status frame: 0x43, the status bits, temperature and voltage with the high
// byte first, and a checksum.
std::vector<uint8_t> frame(uint8_t bits, uint16_t temp, uint16_t volt)
{
    std::vector<uint8_t> f = {0x43,          bits, uint8_t(temp >> 8), uint8_t(temp), uint8_t(volt >> 8),
                              uint8_t(volt), 0};
    unsigned sum = 0;
    for (int i = 0; i < 6; i++)
        sum += f[i];
    // The checksum is the low byte of the sum of the first six bytes. For bits 0xC0, temperature
    // 0x0C80 and voltage 397 (0x018D) the sum is 541, or 0x21D, so the byte is 0x1D.
    f[6] = uint8_t(sum);
    return f;
}

TEST_F(Policy, StatusFramesAndWhatTheyTrigger)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t shuttingDown, booting;
        // The value onStatusFrame() returns. It is true only where no "poll" action is recorded:
        // the power-lost and shutting-down rows return false and poll through the actions instead.
        bool poll;
        std::vector<std::string> calls;
        int accInput;
    } cases[] = {
        {"normal, ACC on", frame(0xC0, 0x0C80, 397), 0, 0, true, {}, 1},
        {"ACC off", frame(0x40, 0x0C80, 397), 0, 0, true, {}, 0},
        {"external power lost", frame(0x80, 0x0C80, 397), 0, 0, false, {"power lost", "poll"}, 1},
        {"power key", frame(0xD0, 0x0C80, 397), 0, 0, false, {"power key"}, 1},
        {"while shutting down", frame(0xC0, 0x0C80, 397), 1, 0, false, {"poll"}, -1},
        {"bad sum",
         [] {
             auto f = frame(0x00, 0, 0);
             // The right sum here is 0x43, so adding one gives 0x44 and the frame must be
             // rejected. The ACC bits and temperature are zero, so taking it anyway would show.
             f[6]++;
             return f;
         }(),
         0,
         0,
         false,
         {},
         -1},
        {"status 0xFF", frame(0xFF, 0, 397), 0, 0, false, {}, -1},
    };
    for (const Case &c : cases) {
        PowerPolicy fresh(actions, [this] { return now; });
        actions.calls.clear();
        s().shuttingDown = c.shuttingDown;
        s().booting = c.booting;
        // A marker no frame here would produce, so any other value afterwards means the frame's
        // temperature was taken.
        s().sysTemp = -100;
        EXPECT_EQ(fresh.onStatusFrame(c.bytes.data()), c.poll) << c.name;
        EXPECT_EQ(actions.calls, c.calls) << c.name;
        if (c.accInput >= 0) {
            EXPECT_EQ(fresh.accInput(), c.accInput) << c.name;
            // The temperature is in 1/256 degree: 0x0C80 is 3200, and 3200 / 256 is 12.5.
            EXPECT_DOUBLE_EQ(s().sysTemp, 12.5) << c.name;
            EXPECT_NEAR(s().voltage, 12.0, 1e-9) << c.name;
        } else if (c.poll == false && c.calls.empty()) {
            EXPECT_DOUBLE_EQ(s().sysTemp, -100) << c.name << ": nothing taken from a bad frame";
        }
    }
    s().shuttingDown = 0;
    s().booting = 0;

    // A version answer keeps the temperature; 0x5A (90) must not read as heat.
    actions.calls.clear();
    s().sysTemp = 30;
    // Bit 0x04 in 0xC4 marks a version answer, whose temperature bytes carry the firmware version.
    // Read as a temperature, 0x5A01 would be just over 90 degrees and so reach the power-off
    // limit.
    EXPECT_TRUE(policy.onStatusFrame(frame(0xC4, 0x5A01, 400).data()));
    EXPECT_DOUBLE_EQ(s().sysTemp, 30);
    EXPECT_EQ(policy.firmwareVersion(), 0x5A01);

    // Out of the table: shown as measured, flagged.
    EXPECT_TRUE(policy.onStatusFrame(frame(0xC0, 0, 291).data()));
    EXPECT_EQ(s().voltError, 1);
    EXPECT_NEAR(s().voltage, 9.50704, 1e-4);
}

TEST_F(Policy, RecorderModeDisagreesWithAcc)
{
    struct Case {
        const char *name;
        int32_t lowVoltCut, parkRecOff;
        std::vector<std::string> calls;
        int32_t accAfter;
    } cases[] = {
        {"low-voltage cut-off off: ACC taken as on", 4, 0, {}, 1},
        {"parking recording off: shut down", 3, 1, {"shutdown 0"}, 0},
        {"otherwise: to parking, timer started",
         3,
         0,
         {"mode ACCNOTEQUAL", "timer stop", "timer 43200000"},
         0},
    };
    for (const Case &c : cases) {
        PowerPolicy fresh(actions, [this] { return now; });
        actions.calls.clear();
        s().acc = 0;
        s().booting = 1;
        env().lowVoltCut = c.lowVoltCut;
        env().parkRecOff = c.parkRecOff;
        // The request and booting are set to the opposite of what the shut-down row expects, so
        // the cleared values checked below can only come from accNotEqual().
        fresh.setPowerOffRequest(true);
        fresh.accNotEqual();
        EXPECT_EQ(actions.calls, c.calls) << c.name;
        EXPECT_EQ(s().acc, c.accAfter) << c.name;
        if (c.parkRecOff) {
            EXPECT_FALSE(fresh.powerOffRequest()) << c.name << ": ACC coming back resets instead";
            EXPECT_EQ(s().booting, 0) << c.name;
        }
    }
}

TEST(ParkingTimer, Presets)
{
    // Indexed by preset. Preset 5 gives 0, meaning no timer: with parkingTime 5 an ACC-off change
    // stops the old timer and starts none.
    const unsigned expected[] = {6u * 3600000, 12u * 3600000, 24u * 3600000, 48u * 3600000, 60u * 3600000, 0};
    for (int preset = 0; preset <= 5; preset++)
        EXPECT_EQ(parking_interval_ms(preset), expected[preset]) << "preset " << preset;
}

}  // namespace
