// The simulated micro controller: a board model (ACC, external power, power
// key, temperature, supply voltage, firmware version, line faults) kept in
// files under $SIM_ROOT/sim/mcu/, and the controller's side of its serial
// line: command frames {0x32, command, argument, sum} are reassembled from
// the bytes as they come, checked, and answered with 7-byte status frames
// {'C', bits, temperature, voltage, sum}.  The peer that carries the line
// (a pseudo terminal appearing as the root's /dev/ttyTCC2) is simdev's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Line faults the board can be told to show.
enum class McuFault { None, Noise, Split, BadSum, Silence };

struct McuBoard {
    bool acc = true;
    bool externalPower = true;
    bool powerKey = false;  // pressed: reported in the next answer, then released
    double temperature = 25.0;
    double volts = 13.0;  // supply voltage as measured at the input
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 2;
    McuFault fault = McuFault::None;
};

// Folder of the model's files: $SIM_ROOT/sim/mcu ("" when SIM_ROOT is unset).
std::string sim_mcu_dir();
// Reads the model (missing files keep their defaults).
McuBoard sim_mcu_load();
// Writes one of "acc", "ext", "key", "temp", "volt", "version", "fault";
// false for an unknown name or a bad value.  ACC is mirrored into the
// board's gpio attribute ("0" on, "1" off).
bool sim_mcu_set(const std::string &name, const std::string &value);
// The attribute the GUI reads ACC from, under the root.
void sim_mcu_mirror_acc(bool on);
const char *sim_mcu_fault_name(McuFault fault);

// The controller's coding of its frames (written apart from the GUI's).
uint8_t sim_mcu_sum(const uint8_t *bytes, int count);
std::vector<uint8_t> sim_mcu_status_frame(const McuBoard &board, bool withVersion);
uint16_t sim_mcu_temperature_word(double degrees);
uint16_t sim_mcu_voltage_word(double volts);

// The controller acted on a power-off or reset frame: the board stays
// dark until the controller powers it up again.
void sim_mcu_set_dark(bool dark);
bool sim_mcu_dark();

// The board's reboot command: the controller that carries the run takes
// the request (once) and ends the run as for a reset frame; without one
// the request waits and nothing happens.
void sim_mcu_request_reboot();
bool sim_mcu_take_reboot();

// The car's supply removed: the controller that carries the run ends every
// program under it and then clears the request, so the one who asked
// knows they are all gone.
bool sim_mcu_request_power_cut();
bool sim_mcu_power_cut_requested();
void sim_mcu_power_cut_done();

// The controller carrying a run in this root (0: none).
void sim_mcu_set_carrier(pid_t pid);
pid_t sim_mcu_carrier();

// What the controller did with one command frame.
enum class McuAction { Answer, AnswerVersion, PowerOff, Reset, Ignore };

struct McuCommand {
    uint8_t command = 0;
    uint8_t argument = 0;
};

// Reassembles command frames from the line's bytes; bytes outside a frame
// (noise, the resynchronisation byte 0xFF) and frames with a wrong sum are
// dropped, the latter counted.
class McuFrameAssembler {
public:
    // Feeds bytes; returns the whole, checked frames they completed.
    std::vector<McuCommand> feed(const uint8_t *bytes, size_t count);
    int badFrames() const { return badFrames_; }

private:
    std::vector<uint8_t> pending_;
    int badFrames_ = 0;
};

// What the controller does for a command: journals START, HEAT_OFF,
// POWEROFF and RESET (with the time) and says whether to answer.
McuAction sim_mcu_handle(const McuCommand &command);
