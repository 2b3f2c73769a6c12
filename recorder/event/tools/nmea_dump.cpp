// nmea-dump FILE: runs the recorder's NMEA parser over a receiver log, read
// through the receiver's own line assembly, and prints one CSV line per
// accepted RMC or GGA fix.
//
// The log is read in blocks and the lines are formatted with to_chars into
// one output block: per-byte getc and printf's locale-aware double printing
// were most of the tool's time. to_chars with a precision prints exactly
// what "%.Nf" prints in the C locale.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "event/nmea/event.gps_line.h"
#include "event/nmea/event.nmea.h"

namespace {

constexpr size_t READ_BLOCK = 64 * 1024;
constexpr size_t WRITE_BLOCK = 64 * 1024;
// A double in fixed notation takes at most 309 digits before the point.
constexpr size_t LONGEST_LINE = 4 * 330;

class CsvOut {
public:
    ~CsvOut() { flush(); }

    void add(const char *text) { add(text, std::strlen(text)); }
    void add(char c) { add(&c, 1); }
    void add(double v, int precision)
    {
        at_ = std::to_chars(at_, end(), v, std::chars_format::fixed, precision).ptr;
    }
    void add(int v) { at_ = std::to_chars(at_, end(), v).ptr; }
    // Called before each line, so a whole line always fits.
    void make_room()
    {
        if (end() - at_ < static_cast<std::ptrdiff_t>(LONGEST_LINE))
            flush();
    }

private:
    void add(const char *text, size_t length)
    {
        std::memcpy(at_, text, length);
        at_ += length;
    }
    char *end() { return block_ + sizeof block_; }
    void flush()
    {
        fwrite(block_, 1, static_cast<size_t>(at_ - block_), stdout);
        at_ = block_;
    }

    char block_[WRITE_BLOCK + LONGEST_LINE];
    char *at_ = block_;
};

bool is_fix_sentence(const gps_parser_t &state)
{
    return strcmp(state.tag, "RMC") == 0 || strcmp(state.tag, "GGA") == 0;
}

void print_fix(CsvOut &out, const gps_parser_t &state, uint32_t mask)
{
    out.make_room();
    if (mask & NMEA_TIME)
        out.add(state.fix.time, 3);
    out.add(',');
    out.add(state.fix.latitude, 6);
    out.add(',');
    out.add(state.fix.longitude, 6);
    out.add(',');
    out.add(state.fix.speed, 3);
    out.add(',');
    out.add(static_cast<int>(state.fix_status));
    out.add('\n');
}

void take_sentence(CsvOut &out, gps_line_t &line, gps_parser_t &state)
{
    state.tag[0] = '\0';
    const uint32_t mask = nmea_parse_sentence(line.text, &state);
    gps_line_clear(&line);
    // A fix is accepted when its sentence was decoded with a position.
    if ((mask & NMEA_LATLON) && !(mask & NMEA_ONLINE) && is_fix_sentence(state) && state.fix_status > 0)
        print_fix(out, state, mask);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: nmea-dump FILE\n");
        return 2;
    }
    FILE *log = fopen(argv[1], "r");
    if (!log) {
        perror(argv[1]);
        return 1;
    }
    char block[READ_BLOCK];
    CsvOut out;
    gps_parser_t state{};
    gps_line_t line{};
    out.add("time,lat,lon,speed_kmh,fix\n");
    for (size_t got; (got = fread(block, 1, sizeof block, log)) > 0;)
        for (size_t i = 0; i < got; ++i)
            if (gps_line_feed(&line, block[i]))
                take_sentence(out, line, state);
    const bool failed = ferror(log) != 0;
    fclose(log);
    return failed ? 1 : 0;
}
