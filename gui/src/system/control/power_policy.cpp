/*
 * Turns the readings in each status frame into decisions about display, parking and power-off, and
 * hands those to PowerActions. onStatusFrame() stores voltage, temperature and ACC; checkPower()
 * then applies the heat, low-voltage and ACC rules to them in that order. The rules meet in the
 * shared SysStatus, while the counters that filter out short disturbances live in PowerPolicy
 * itself. Both counters advance per call, so the rules depend on being run regularly.
 */
#include "system/control/power_policy.h"

#include <cstdio>
#include <cstring>

#include "base/live_queue.h"
#include "base/screen_devices.h"
#include "system/services/environment.h"
#include "system/control/mode_ctrl.h"
#include "system/services/orderly_exit.h"
#include "system/services/logger.h"
#include "system/services/shared_segments.h"
#include "sysio/console.h"
#include "proto/wire.h"

namespace {

// Single precision, compared with the double shown voltage, as the board does.
constexpr float kThresholds[2][5] = {
    {11.6f, 11.8f, 12.0f, 12.2f, 13.5f},
    {23.2f, 23.6f, 24.0f, 24.4f, 28.0f},
};
constexpr unsigned kParkingHours[] = {6, 12, 24, 48, 60};
constexpr unsigned kHourMs = 3600000;
constexpr double kVolt24Above = 19.0;
constexpr int kLowVoltCutOff = 4;
constexpr int kParkingTimerOff = 5;

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

}  // namespace

// Out-of-range presets are clamped rather than rejected, so the table is never read outside its
// bounds: volt24 = 1 with preset 7 uses column 4 and gives 28.0, and preset -1 gives 23.2.
float low_voltage_threshold(int volt24, int preset)
{
    return kThresholds[volt24 ? 1 : 0][preset < 0 ? 0 : (preset > 4 ? 4 : preset)];
}

unsigned parking_interval_ms(int32_t parkingTime)
{
    // Negative and too large settings count as off, which also keeps the table index within 0 to
    // 4. The longest interval, 60 hours, is 216000000 ms and fits in 32 bits.
    if (parkingTime < 0 || parkingTime >= kParkingTimerOff)
        return 0;
    return kParkingHours[parkingTime] * kHourMs;
}

PowerPolicy::PowerPolicy(PowerActions &actions, Clock clock) : actions_(actions), clock_(std::move(clock)) {}

void PowerPolicy::checkPower(int accLine)
{
    accInput_ = accLine;
    // The debug switch may keep the display on in the heat; the power-off
    // at 90 degrees with ACC off protects the board and always runs.
    temperatureSequence(!status().highTempNoCheck);
    // This must be settled before checkLowVoltage(), which picks its threshold row by it. Exactly
    // 19.0 V still counts as a 12 V system.
    status().volt24 = status().voltage > kVolt24Above ? 1 : 0;
    checkLowVoltage(accInput_);
    checkAcc(accInput_);
    LoggerCtrl::getInstance()->setReport(status().voltage, status().sysTemp);
}

void PowerPolicy::checkAcc(int acc)
{
    SysStatus &s = status();
    // A change in progress, a busy menu or booting discards the count, so a full run of differing
    // samples is needed afterwards.
    if (s.accChanging == 1 || s.menuBusy == 1 || s.booting == 1) {
        accChangeCount_ = 0;
        return;
    }
    unsigned now = clock_();
    // Passes closer together than 950 ms are not sampled, which makes the count independent of the
    // loop's speed. The unsigned difference stays right when the clock wraps. One sample that
    // agrees with s.acc starts the count over; the fifth differing sample in a row acts, at least
    // 3.8 s after the first.
    if (!accStamped_ || now - accStamp_ > ACC_CHECK_SPACING_MS) {
        accChangeCount_ = acc == s.acc ? 0 : accChangeCount_ + 1;
        accStamp_ = now;
        accStamped_ = true;
    }
    if (accChangeCount_ < ACC_CHANGE_CHECKS)
        return;
    screen_touch(false);
    bool accepted = false;
    if (acc) {
        accepted = actions_.requestMode(MODE_ACCHI);
    } else if (settings().parkRecOff == 1) {
        // Parking recording is disabled, so the board shuts down instead of entering parking mode.
        // s.acc and accChanging keep their values on this path.
        LoggerCtrl::getInstance()->write("POWER", "NPSOF\r\n");
        actions_.requestShutDown(SHUTDOWN_PARKING);
        accChangeCount_ = 0;
        return;
    } else {
        accepted = actions_.requestMode(MODE_ACCLO);
    }
    // The new ACC state is recorded only when the mode request was queued. After a refusal s.acc
    // still differs from the line, so the count builds up again from zero and the request is
    // repeated.
    if (accepted) {
        s.accChanging = 1;
        s.acc = acc ? 1 : 0;
        if (acc) {
            s.accOnPending = 1;
            actions_.stopParkingTimer();
            if (!s.debugMode)
                Environment::getInstance()->addBootTime();
        } else {
            s.accOnPending = 0;
            startParkingTimer();
        }
    }
    accChangeCount_ = 0;
}

// Counts passes with low voltage while ACC is off. The count returns to zero only when this pass
// and the two before it were all not low, so one good reading between dips does not cancel it. The
// history starts as false, so the first two good passes count 1 and 2 and the third clears them.
void PowerPolicy::checkLowVoltage(int acc)
{
    if (status().booting)
        return;
    if (acc != 0 || settings().lowVoltCut == kLowVoltCutOff) {
        lowVoltCount_ = 0;
        return;
    }
    double voltage = status().voltage;
    // On a 12 V system with preset 2 the threshold is 12.0: a reading of 11.9 is low, 12.0 is not.
    float threshold = low_voltage_threshold(status().volt24, settings().lowVoltCut);
    bool below = voltage < double(threshold);
    if (below || !aboveHistory_[0] || !aboveHistory_[1])
        lowVoltCount_++;
    else
        lowVoltCount_ = 0;
    // The 61st counted pass is the first to request the shutdown.
    if (lowVoltCount_ > LOW_VOLTAGE_PASSES) {
        LoggerCtrl::getInstance()->write("POWER", "LPSOF\r\n");
        actions_.requestShutDown(SHUTDOWN_POWER_RULE);
    }
    // A voltage exactly at its threshold is not low, so it is not held
    // against the next passes either.
    aboveHistory_[historyPos_] = !below;
    // Alternates between 0 and 1, so the next pass overwrites the older of the two results.
    historyPos_ ^= 1;
}

void PowerPolicy::heatDisplayOff(bool atPowerOffLevel, double temperature)
{
    SysStatus &s = status();
    // Leaving when the display is already off keeps the log entry and the live event to one per
    // switch-off, although the rule runs on each pass.
    if (s.lcdOff != 0 || s.recorderOn != 1)
        return;
    if (atPowerOffLevel)
        INFO("sysTemp(%f) >= temp_poweroff_now(%d) lcdOff(%d)/recorderOn(%d),ACC(%d)", temperature,
             int(TEMP_POWER_OFF), int(s.lcdOff), int(s.recorderOn), int(s.acc));
    else
        INFO("temp_lcdoff(%d) =< sysTemp(%f) < temp_poweroff_now(%d) lcdOff(%d)/recorderOn(%d),ACC(%d)",
             int(TEMP_LCD_OFF), temperature, int(TEMP_POWER_OFF), int(s.lcdOff), int(s.recorderOn),
             int(s.acc));
    LoggerCtrl::getInstance()->write("TEMP", "HTLOF\r\n");
    s.lcdOff = 1;
    actions_.pushLive(LIVE_LCD_OFF);
}

void PowerPolicy::temperatureSequence(bool displayRules)
{
    if (!initDone_)
        return;
    SysStatus &s = status();
    double temperature = s.sysTemp;
    // With ACC on, 90 degrees or more does not power the board off; it falls through to the
    // display rule below.
    if (temperature >= TEMP_POWER_OFF && s.acc == 0) {
        INFO("sysTemp(%f) >= temp_poweroff_now(%d) lcdOff(%d)/recorderOn(%d),ACC(%d)", temperature,
             int(TEMP_POWER_OFF), int(s.lcdOff), int(s.recorderOn), int(s.acc));
        actions_.sendHeatOff(uint8_t(s.acc));
        LoggerCtrl::getInstance()->write("POWER", "TEMP-POWEROFF\r\n");
        powerOffRequest_ = true;
        actions_.requestShutDown(SHUTDOWN_HEAT);
        return;
    }
    if (!displayRules)
        return;
    if (temperature < TEMP_LCD_OFF) {
        // Between 65 and 70 degrees nothing changes, which prevents flicker around a single limit:
        // the display goes off at 70, stays off at 67 and returns at 64.9.
        if (s.lcdOff == 1 && temperature < TEMP_LCD_ON) {
            INFO("sysTemp(%f) < temp_lcdon(%d) lcdOff(%d)/recorderOn(%d)/ACC(%d)", temperature,
                 int(TEMP_LCD_ON), int(s.lcdOff), int(s.recorderOn), int(s.acc));
            s.lcdOff = 0;
            actions_.pushLive(LIVE_LCD_ON);
        }
    } else {
        heatDisplayOff(temperature >= TEMP_POWER_OFF, temperature);
    }
}

void PowerPolicy::startParkingTimer()
{
    unsigned interval = parking_interval_ms(settings().parkingTime);
    // The running timer is stopped before the interval is examined, so a setting of off also
    // cancels a timer started earlier.
    actions_.stopParkingTimer();
    if (interval == 0)
        return;
    INFO("PARKING TIMER RUN: %u", interval);
    actions_.startParkingTimer(interval);
}

void PowerPolicy::accNotEqual()
{
    if (settings().lowVoltCut == kLowVoltCutOff) {
        // With the low-voltage cut-off disabled, the disagreement is settled by recording ACC as
        // on; no mode, timer or shutdown is requested.
        status().acc = 1;
    } else if (settings().parkRecOff == 1) {
        LoggerCtrl::getInstance()->write("POWER", "NPSOF\r\n");
        powerOffRequest_ = false;
        status().booting = 0;
        actions_.requestShutDown(SHUTDOWN_PARKING);
    } else {
        actions_.requestMode(MODE_ACCNOTEQUAL);
        startParkingTimer();
    }
}

void PowerPolicy::writeOverlay()
{
    auto *segment = static_cast<uint8_t *>(osd_shm());
    // Without the segment the speed is not read either, and gpsSpeed keeps its last value.
    if (!segment)
        return;
    char text[OSD_SHM_TEXT_SIZE];
    snprintf(text, sizeof text, "V%d.%03d   %2.1fV   MIC %s", 1, 4, double(status().voltage),
             settings().micOff ? "OFF" : "ON");
    memcpy(segment + OSD_SHM_OFF_TEXT, text, sizeof text);
    status().gpsSpeed = wire_get_i32(segment + OSD_SHM_OFF_SPEED);
}

bool PowerPolicy::onStatusFrame(const uint8_t bytes[M3_STATUS_FRAME_SIZE])
{
    M3StatusFrame frame = m3_checked_status(bytes);
    if (!frame.valid())
        return false;
    SysStatus &s = status();
    // A version answer carries no temperature: its bytes must not be read
    // as one (a version 90.x would otherwise power the board off).
    if (frame.carriesVersion())
        firmwareVersion_ = frame.versionMajor() * 256 + frame.versionMinor();
    else
        s.sysTemp = m3_temperature(frame.temperatureWord);
    s.rawVoltage = m3_raw_voltage(frame.voltageWord);
    M3Voltage shown = m3_shown_voltage(s.rawVoltage);
    s.voltError = shown.error ? 1 : 0;
    s.voltage = shown.shown;
    writeOverlay();
    int acc = frame.acc() ? 1 : 0;
    // In normal running ACC goes to accInput_ and checkAcc() filters it. During shutdown, or while
    // booting with no recorder process, it is written straight to s.acc. While booting with a
    // recorder process it is ignored.
    if (!s.shuttingDown && !s.booting)
        accInput_ = acc;
    else if (recorderPid == 0 || s.shuttingDown)
        s.acc = acc;
    // Tested only after the readings are stored, so they are current even when the frame ends
    // here. The poll is sent from this branch because false tells the caller not to send one.
    if (!frame.externalPower()) {
        actions_.powerLost();
        actions_.sendPoll();
        return false;
    }
    if (s.shuttingDown) {
        actions_.sendPoll();
        return false;
    }
    if (frame.powerKey()) {
        actions_.powerKeyPressed();
        return false;
    }
    return true;
}
