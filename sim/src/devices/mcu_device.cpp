/*
 * Keeps the state of a simulated microcontroller as small text files under sim/mcu in the device
 * root, and speaks its byte protocol. Setters check a value before storing it, and loading reads
 * the files afresh, so a change made by another process shows at the next load. Incoming bytes
 * pass through the frame assembler, whose commands are then turned into actions for the caller;
 * status frames are built from a loaded board. Reboot and power-cut requests are files whose
 * presence is the message.
 */
#include "sim/mcu_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

constexpr uint8_t kCommandHeader = 0x32;
constexpr uint8_t kStatusHeader = 0x43;
// Header, command, argument and the sum of those three modulo 256: 32 01 00 33 in hex is a poll.
constexpr size_t kCommandLength = 4;
constexpr double kDegreesPerStep = 0.03125;
constexpr double kVoltsPerUnit = 0.02944;
constexpr double kVoltsOffset = 0.94;
constexpr const char *kAccAttribute = "/sys/devices/platform/mavo-gpio/acc";

// Indexed by the numeric value of McuFault in both directions, so the order here must follow the
// enum.
const char *const kFaultNames[] = {"none", "noise", "split", "badsum", "silence"};

// A missing file reads as empty text, which the parsers below refuse; that is how an unset value
// keeps its default.
std::string read_value(const std::string &name)
{
    std::ifstream in(sim_mcu_dir() + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool write_value(const std::string &path, const std::string &value)
{
    std::ofstream out(path, std::ios::trunc);
    out << value << "\n";
    return bool(out);
}

// The mkdir results are ignored because the directories usually exist already; if one could not be
// made, opening the file fails instead.
bool put_value(const std::string &name, const std::string &value)
{
    std::string dir = sim_mcu_dir();
    if (dir.empty())
        return false;
    mkdir((sim_root() + "/sim").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    return write_value(dir + "/" + name, value);
}

// True when there was a file to remove, which sim_mcu_take_reboot uses as its answer.
bool remove_value(const std::string &name)
{
    std::string dir = sim_mcu_dir();
    return !dir.empty() && unlink((dir + "/" + name).c_str()) == 0;
}

// The whole text must be one finite number: "25x" stops at the x, and "nan" or "inf" parse but are
// refused. Empty text needs its own test, since its end pointer also stands on a terminator.
bool parse_number(const std::string &text, double &out)
{
    char *end = nullptr;
    out = strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(out);
}

bool parse_flag(const std::string &text, bool &out)
{
    if (text != "0" && text != "1")
        return false;
    out = text == "1";
    return true;
}

bool parse_fault(const std::string &text, McuFault &out)
{
    for (size_t i = 0; i < std::size(kFaultNames); i++)
        if (text == kFaultNames[i]) {
            out = McuFault(i);
            return true;
        }
    return false;
}

void load_flag(const char *name, bool &field)
{
    bool value = false;
    if (parse_flag(read_value(name), value))
        field = value;
}

void load_number(const char *name, double &field)
{
    // parse_number writes its output even when it fails, so the result goes through a local and
    // field keeps its default.
    double value = 0;
    if (parse_number(read_value(name), value))
        field = value;
}

}  // namespace

std::string sim_mcu_dir()
{
    std::string root = sim_root();
    return root.empty() ? "" : root + "/sim/mcu";
}

const char *sim_mcu_fault_name(McuFault fault) { return kFaultNames[size_t(fault)]; }

McuBoard sim_mcu_load()
{
    McuBoard board;
    load_flag("acc", board.acc);
    load_flag("ext", board.externalPower);
    load_flag("key", board.powerKey);
    load_number("temp", board.temperature);
    load_number("volt", board.volts);
    unsigned major = 0, minor = 0;
    // Both halves travel as one byte in the status frame. "3.7" is taken; "3" and "300.1" leave
    // the default version.
    if (sscanf(read_value("version").c_str(), "%u.%u", &major, &minor) == 2 && major < 256 && minor < 256) {
        board.versionMajor = uint8_t(major);
        board.versionMinor = uint8_t(minor);
    }
    McuFault fault{};
    if (parse_fault(read_value("fault"), fault))
        board.fault = fault;
    return board;
}

void sim_mcu_mirror_acc(bool on)
{
    std::string root = sim_root();
    // The attribute is active low: ACC on is written as 0.
    if (!root.empty())
        write_value(root + kAccAttribute, on ? "0" : "1");
}

// Nothing is written unless the name is one of those listed and its value parses, so name cannot
// lead to any other file. The upper volt limit keeps the reading within 16 bits: 1900 V comes to
// about 64506 units.
bool sim_mcu_set(const std::string &name, const std::string &value)
{
    std::string dir = sim_mcu_dir();
    if (dir.empty())
        return false;
    bool flag = false;
    double number = 0;
    McuFault fault{};
    unsigned major = 0, minor = 0;
    bool ok = false;
    if (name == "acc" || name == "ext" || name == "key")
        ok = parse_flag(value, flag);
    else if (name == "temp")
        ok = parse_number(value, number) && number > -256 && number < 256;
    else if (name == "volt")
        ok = parse_number(value, number) && number >= kVoltsOffset && number < 1900;
    else if (name == "version")
        ok = sscanf(value.c_str(), "%u.%u", &major, &minor) == 2 && major < 256 && minor < 256;
    else if (name == "fault")
        ok = parse_fault(value, fault);
    if (!ok)
        return false;
    mkdir((sim_root() + "/sim").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (!write_value(dir + "/" + name, value))
        return false;
    // Mirrored after the board's own file is stored, so a failed write leaves the attribute as it
    // was.
    if (name == "acc")
        sim_mcu_mirror_acc(flag);
    return true;
}

void sim_mcu_set_dark(bool dark)
{
    if (dark)
        put_value("dark", "1");
    else
        remove_value("dark");
}

bool sim_mcu_dark()
{
    bool dark = false;
    return parse_flag(read_value("dark"), dark) && dark;
}

void sim_mcu_request_reboot() { put_value("reboot", "1"); }

// Removing the file both tests and consumes the request, so of two callers just one gets true for
// it.
bool sim_mcu_take_reboot() { return remove_value("reboot"); }

bool sim_mcu_request_power_cut() { return put_value("powercut", "1"); }

// Looks without consuming: the request stands until sim_mcu_power_cut_done removes it.
bool sim_mcu_power_cut_requested() { return !read_value("powercut").empty(); }

void sim_mcu_power_cut_done() { remove_value("powercut"); }

void sim_mcu_set_carrier(pid_t pid)
{
    if (pid > 0)
        put_value("carrier", std::to_string(pid));
    else
        remove_value("carrier");
}

// A missing file gives 0, meaning no carrier; sim_mcu_set_carrier stores positive ids and removes
// the file for others.
pid_t sim_mcu_carrier() { return pid_t(atoi(read_value("carrier").c_str())); }

uint8_t sim_mcu_sum(const uint8_t *bytes, int count)
{
    int sum = 0;
    for (int i = 0; i < count; i++)
        sum += bytes[i];
    return uint8_t(sum % 256);
}

uint16_t sim_mcu_temperature_word(double degrees)
{
    // 13-bit two's complement count of 1/32 degree, in the upper bits.
    long steps = lround(degrees / kDegreesPerStep);
    // Multiplying by 8 moves the count above the three low bits. 25 degrees is 800 steps and gives
    // 0x1900; -1 degree is -32 steps and gives 0xFF00.
    return uint16_t(uint32_t(steps * 8) & 0xFFFF);
}

uint16_t sim_mcu_voltage_word(double volts)
{
    // Zero units stand for 0.94 V. 12 V gives 11.06 / 0.02944, rounded to 376 or 0x0178; lower
    // voltages clamp to 0.
    long units = lround((volts - kVoltsOffset) / kVoltsPerUnit);
    return uint16_t(units < 0 ? 0 : (units > 0xFFFF ? 0xFFFF : units));
}

// Seven bytes: header, flag bits, a word, the voltage word and the sum. Bit 0x04 tells the
// receiver whether the first word holds the version or the temperature; version 3.7 goes out as 03
// 07.
std::vector<uint8_t> sim_mcu_status_frame(const McuBoard &board, bool withVersion)
{
    uint8_t bits = 0;
    bits |= board.acc ? 0x80 : 0;
    bits |= board.externalPower ? 0x40 : 0;
    bits |= board.powerKey ? 0x10 : 0;
    bits |= withVersion ? 0x04 : 0;
    uint16_t first = withVersion ? uint16_t(board.versionMajor << 8 | board.versionMinor)
                                 : sim_mcu_temperature_word(board.temperature);
    uint16_t volts = sim_mcu_voltage_word(board.volts);
    std::vector<uint8_t> frame = {kStatusHeader,        bits,
                                  uint8_t(first / 256), uint8_t(first % 256),
                                  uint8_t(volts / 256), uint8_t(volts % 256)};
    frame.push_back(sim_mcu_sum(frame.data(), 6));
    // Adding one, with 255 wrapping to 0, guarantees a mismatch. This is the one fault applied
    // here.
    if (board.fault == McuFault::BadSum)
        frame[6] = uint8_t(frame[6] + 1);
    return frame;
}

// Bytes left over stay in pending_, so a command split over several reads is put together by later
// calls.
std::vector<McuCommand> McuFrameAssembler::feed(const uint8_t *bytes, size_t count)
{
    std::vector<McuCommand> commands;
    pending_.insert(pending_.end(), bytes, bytes + count);
    size_t start = 0;
    while (pending_.size() - start >= kCommandLength) {
        const uint8_t *frame = pending_.data() + start;
        if (frame[0] != kCommandHeader) {
            start++;
        } else if (sim_mcu_sum(frame, 3) == frame[3]) {
            commands.push_back({frame[1], frame[2]});
            start += kCommandLength;
        } else {
            // A header byte inside noise: look again from the byte after it.
            badFrames_++;
            // Moving on by one byte instead of four keeps a real frame behind a stray header. In
            // 32 32 01 00 33 the first try sums to 65, not 00; the next one starts at the second
            // 32 and fits.
            start++;
        }
    }
    // Drops tail bytes that cannot begin a frame. Afterwards pending_ is empty or starts with a
    // header, and holds at most three bytes.
    while (start < pending_.size() && pending_[start] != kCommandHeader)
        start++;
    pending_.erase(pending_.begin(), pending_.begin() + long(start));
    return commands;
}

McuAction sim_mcu_handle(const McuCommand &command)
{
    switch (command.command) {
    case 1: sim_journal("mcu POLL"); return McuAction::Answer;
    case 2: sim_journal("mcu RESET"); return McuAction::Reset;
    case 3: sim_journal("mcu POWEROFF"); return McuAction::PowerOff;
    case 4: sim_journal("mcu START %u", command.argument); return McuAction::Answer;
    case 5: sim_journal("mcu HEAT_OFF acc=%u", command.argument); return McuAction::Answer;
    // The version request is the one command that leaves no journal line.
    case 8: return McuAction::AnswerVersion;
    default: sim_journal("mcu unknown command %u", command.command); return McuAction::Ignore;
    }
}
