/*
 * Turns commands into summed four-byte frames and seven received bytes into a status whose faults
 * are recorded, not rejected: m3_checked_status prints them and still returns the frame, so its
 * caller has to ask valid(). The temperature word converts straight to degrees; the voltage word
 * becomes measured volts first and then goes through the table to the shown value.
 */
#include "m3/m3_frames.h"

#include "sysio/console.h"
#include "sysio/tools.h"

namespace {

constexpr float kVoltStep = 0.02944f;
constexpr float kVoltOffset = 0.94f;
constexpr double kTempStep = 0.03125;
constexpr double kNegativeTempStep = 0.03124;
constexpr double kLowestShown = 10.1;
constexpr double kHighestShown = 30.0;

uint8_t sum_of(const uint8_t *bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; i++)
        sum += bytes[i];
    return uint8_t(sum & 0xFF);
}

}  // namespace

void m3_encode_command(const M3CmdFrame &frame, uint8_t out[M3_CMD_FRAME_SIZE])
{
    out[0] = M3_CMD_HEADER;
    out[1] = frame.command;
    out[2] = frame.argument;
    // The sum covers the three bytes already stored, so it comes last: a reset is 0x32 + 0x02 +
    // 0x00 = 0x34.
    out[3] = sum_of(out, 3);
}

M3StatusFrame m3_decode_status(const uint8_t in[M3_STATUS_FRAME_SIZE])
{
    M3StatusFrame frame;
    frame.computedSum = sum_of(in, 6);
    frame.receivedSum = in[6];
    frame.sumOk = frame.computedSum == frame.receivedSum;
    frame.headerOk = in[0] == M3_STATUS_HEADER;
    frame.status = in[1];
    frame.temperatureWord = uint16_t(in[2] << 8 | in[3]);
    frame.voltageWord = uint16_t(in[4] << 8 | in[5]);
    return frame;
}

double m3_temperature(uint16_t word)
{
    // Whole 1/32 degree steps: the low three bits are below the resolution.
    if (!(word & 0x8000)) {
        int steps = word / 8;
        return steps * kTempStep;
    }
    // Magnitude of the negative value in steps: 0xFF38 inverts to 199, 199 / 8 is 24, plus 1 makes
    // 25 steps, about -0.78 degrees.
    int steps = (((~word) & 0xFFFF) / 8) + 1;
    return -steps * kNegativeTempStep;
}

double m3_raw_voltage(uint16_t word) { return word * double(kVoltStep) + double(kVoltOffset); }

M3Voltage m3_shown_voltage(double raw)
{
    if (raw < kLowestShown || raw > kHighestShown)
        return {raw, true};
    int row = 0;
    // Stops at the first threshold not below raw; the row before it supplies the value, so a
    // voltage equal to a threshold still gets the previous row.
    while (row < VOLT_TABLE_ROWS && get_volt_threshold(row) < raw)
        row++;
    if (row == VOLT_TABLE_ROWS)
        return {get_volt_value(VOLT_TABLE_ROWS - 1), false};
    return {get_volt_value(row == 0 ? 0 : row - 1), false};
}

M3StatusFrame m3_checked_status(const uint8_t in[M3_STATUS_FRAME_SIZE])
{
    M3StatusFrame frame = m3_decode_status(in);
    if (!frame.sumOk)
        ERROR_LINE("MICOM : CHECKSUM ERROR (%02X:%02X)", frame.computedSum, frame.receivedSum);
    if (!frame.headerOk)
        ERROR_LINE("MICOM : ID ERROR (%02X:%02X)", M3_STATUS_HEADER, in[0]);
    if (frame.status == M3_STATUS_INVALID)
        ERROR_LINE("MICOM : STATUS_FF ERROR");
    if (!frame.valid())
        ERROR_LINE("[0x%02X] [0x%02X] [0x%02X] [0x%02X] [0x%02X] [0x%02X] [0x%02X]", in[0], in[1], in[2],
                   in[3], in[4], in[5], in[6]);
    return frame;
}
