// The micro controller's two frames on its serial line.  A command frame is
// four bytes {0x32, command, argument, sum}; a status frame is seven bytes
// starting with 'C' (0x43) and ending with the sum of the six before it.
// Both are coded byte by byte, never by overlaying a struct.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t M3_CMD_FRAME_SIZE = 4;
constexpr size_t M3_STATUS_FRAME_SIZE = 7;
constexpr uint8_t M3_CMD_HEADER = 0x32;
constexpr uint8_t M3_STATUS_HEADER = 0x43;

enum M3Command : uint8_t {
    M3_CMD_POLL = 1,
    M3_CMD_RESET = 2,
    M3_CMD_POWEROFF = 3,
    M3_CMD_START = 4,
    M3_CMD_HEAT_OFF = 5,
    M3_CMD_VERSION = 8,
};

constexpr uint8_t M3_START_ARGUMENT = 30;

enum M3StatusBits : uint8_t {
    M3_STATUS_ACC = 0x80,
    M3_STATUS_EXTPOWER = 0x40,
    M3_STATUS_POWERKEY = 0x10,
    M3_STATUS_VERSION = 0x04,
    M3_STATUS_INVALID = 0xFF,
};

struct M3CmdFrame {
    uint8_t command = 0;
    uint8_t argument = 0;
};

// Byte image of a command frame: header, command, argument, sum.
void m3_encode_command(const M3CmdFrame &frame, uint8_t out[M3_CMD_FRAME_SIZE]);

// What a status frame says.
struct M3StatusFrame {
    bool sumOk = false;
    bool headerOk = false;
    uint8_t status = 0;
    uint16_t temperatureWord = 0;  // or the firmware version with M3_STATUS_VERSION
    uint16_t voltageWord = 0;
    uint8_t receivedSum = 0;
    uint8_t computedSum = 0;

    // Usable: right header and sum, and not marked invalid by 0xFF.
    bool valid() const { return sumOk && headerOk && status != M3_STATUS_INVALID; }
    bool acc() const { return status & M3_STATUS_ACC; }
    bool externalPower() const { return status & M3_STATUS_EXTPOWER; }
    bool powerKey() const { return status & M3_STATUS_POWERKEY; }
    bool carriesVersion() const { return status & M3_STATUS_VERSION; }
    uint8_t versionMajor() const { return uint8_t(temperatureWord >> 8); }
    uint8_t versionMinor() const { return uint8_t(temperatureWord & 0xFF); }
};

M3StatusFrame m3_decode_status(const uint8_t in[M3_STATUS_FRAME_SIZE]);
// m3_decode_status, with an error line for each fault of a frame that is
// not valid and one with its seven bytes.
M3StatusFrame m3_checked_status(const uint8_t in[M3_STATUS_FRAME_SIZE]);

// Degrees Celsius of a temperature word: 1/32 degree steps of the upper 13
// bits, two's complement below zero (whose step is 0.03124, as the board's
// firmware reports it).
double m3_temperature(uint16_t word);
// Volts measured: word x 0.02944 + 0.94.
double m3_raw_voltage(uint16_t word);

struct M3Voltage {
    double shown = 0.0;
    bool error = false;  // outside 10.1..30 V: shown unchanged
};
// The voltage shown for a measured one, through the voltage table.
M3Voltage m3_shown_voltage(double raw);
