/*
 * Sorts one status frame into a version report or a set of readings. Version numbers stay in this
 * object and readings go to the shared SysStatus; each flag is set after its values, so whoever
 * sees it finds them stored.
 */
#include "system/control/product_status.h"

#include "system/services/environment.h"

ProductStatus::Result ProductStatus::take(const uint8_t bytes[M3_STATUS_FRAME_SIZE])
{
    M3StatusFrame frame = m3_checked_status(bytes);
    if (!frame.valid())
        return Result::Invalid;
    if (frame.carriesVersion()) {
        major_ = frame.versionMajor();
        minor_ = frame.versionMinor();
        versionKnown_ = true;
        return Result::Version;
    }
    SysStatus &status = *Environment::getSysStatus();
    status.sysTemp = m3_temperature(frame.temperatureWord);
    M3Voltage shown = m3_shown_voltage(m3_raw_voltage(frame.voltageWord));
    status.voltError = shown.error ? 1 : 0;
    // On an error the last good voltage stays in SysStatus.
    if (!shown.error)
        status.voltage = shown.shown;
    status.acc = frame.acc() ? 1 : 0;
    statusReceived_ = true;
    return frame.externalPower() ? Result::Status : Result::StatusWithoutPower;
}
