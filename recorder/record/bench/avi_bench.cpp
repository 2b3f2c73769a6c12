// avi_bench: writes the same 60 s two-camera stream (H.264 front and rear,
// PCM audio) through the recorder's AVI writer and through ffmpeg's AVI
// muxer, prints both throughputs (ffmpeg's also by its own -benchmark
// rtime, which leaves out its start-up) and checks both outputs.
//
// usage: avi_bench [seconds] [work folder]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "proto/fsh.h"
#include "platform/platform.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record/tools/ffmpeg_check.h"

namespace {

// ffmpeg first generates the raw video and audio streams, which are loaded and split into access
// units before any clock starts. write_ours then muxes those units from memory through the
// recorder's writer, while the ffmpeg child reads the same files from disk inside its own timed
// run. The exit status is 0 only when both writers succeed, the structure check of the recorder's
// file finds no problem and both files decode.
constexpr int FPS = 30;
// The ffmpeg commands in main spell out 22050 and 30 themselves, so a change here or to FPS has to
// be made there too.
constexpr int AUDIO_RATE = 22050;
// In bytes: 1024 mono samples of 16 bits, about 46 ms of sound.
constexpr uint32_t AUDIO_BLOCK = 2048;

using clock_type = std::chrono::steady_clock;

int run(const std::string &command) { return std::system(command.c_str()); }

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Access units of an Annex-B stream written with access unit delimiters;
// the delimiters are left out, so an I-frame begins with its SPS.
std::vector<std::vector<uint8_t>> access_units(const std::vector<uint8_t> &s)
{
    std::vector<size_t> starts;
    // The bound is a sum because s.size() - 5 would wrap round on a stream shorter than five
    // bytes. The mask keeps the NAL type bits, and type 9 is the delimiter.
    for (size_t i = 0; i + 5 <= s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); k++) {
        // With delimiters at 0 and 500 the first unit is bytes 6 to 499.
        size_t begin = starts[k] + 6;  // start code, AUD NAL and its payload byte
        size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        // A delimiter with nothing behind it gives no unit, and one cut short at the end of the
        // stream cannot produce a reversed range.
        if (begin < end)
            units.emplace_back(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(end));
    }
    return units;
}

// NAL type 7 is an SPS. The size test keeps a unit of four bytes or fewer from being read past its
// end.
bool is_key(const std::vector<uint8_t> &au) { return au.size() > 4 && (au[4] & 0x1F) == 7; }

// Follows a video chunk with the unit's encoded header alone; the header's vl field carries the
// size of the video already written.
void text_chunk(avi_context_t *avi, int ch, const std::vector<uint8_t> &au, int64_t ms, int n)
{
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    f.ch = static_cast<uint8_t>(ch);
    // 1394713000033 ms becomes second 1394713000 and msec 33.
    f.sec = static_cast<int32_t>(ms / 1000);
    f.msec = static_cast<uint16_t>(ms % 1000);
    f.codectype = FSH_CODEC_VIDEO;
    f.vl = static_cast<uint32_t>(au.size());
    f.vop = is_key(au) ? 1 : 0;
    f.fps = FPS;
    f.fc = static_cast<uint8_t>(n % FPS);
    f.len = FSH_SIZE + f.vl;
    uint8_t header[FSH_SIZE];
    fsh_encode(&f, header);
    if (ch == 0)
        avi_write_text0(avi, header, FSH_SIZE);
    else
        avi_write_text1(avi, header, FSH_SIZE);
}

// The recorder's writer, with the per-unit pattern of the normal writer.
bool write_ours(const std::string &path, const std::vector<std::vector<uint8_t>> &front,
                const std::vector<std::vector<uint8_t>> &rear, const std::vector<uint8_t> &pcm)
{
    avi_context_t *avi = avi_create_file(path.c_str());
    if (!avi)
        return false;
    avi_set_video0(avi, 1280, 720, FPS, "H264");
    avi_set_video1(avi, 640, 480, FPS, "H264");
    avi_set_audio(avi, 1, AUDIO_RATE, 16, 1);
    avi_set_text(avi, 0);
    avi_update_header(avi);
    size_t audio_at = 0;
    // The shorter stream sets the count, so both front[n] and rear[n] stay in range.
    size_t frames = front.size() < rear.size() ? front.size() : rear.size();
    for (size_t n = 0; n < frames; n++) {
        // Multiplying before dividing keeps the rounding from adding up: frames 1, 2 and 3 fall at
        // 33, 66 and 100 ms.
        int64_t ms = 1394713000000 + static_cast<int64_t>(n) * 1000 / FPS;
        avi_write_video0(avi, front[n].data(), static_cast<uint32_t>(front[n].size()), is_key(front[n]));
        text_chunk(avi, 0, front[n], ms, static_cast<int>(n));
        avi_write_video1(avi, rear[n].data(), static_cast<uint32_t>(rear[n].size()), is_key(rear[n]));
        text_chunk(avi, 1, rear[n], ms, static_cast<int>(n));
        // Audio blocks up to this frame's time, as the capture delivers them.
        size_t due = (n + 1) * AUDIO_RATE * 2 / FPS;
        // Frame 0 has 1470 bytes due, less than a block, so nothing is written; frame 1 has 2940
        // due and gets the first block. A remainder shorter than a block at the end of the audio
        // is left out.
        while (audio_at + AUDIO_BLOCK <= due && audio_at + AUDIO_BLOCK <= pcm.size()) {
            avi_write_audio(avi, pcm.data() + audio_at, AUDIO_BLOCK);
            audio_at += AUDIO_BLOCK;
        }
        if (is_key(front[n]))
            avi_update_header(avi);
    }
    avi->video[0].fps = FPS;
    avi->video[1].fps = FPS;
    return avi_close_file(avi) == 0;
}

// Runs an ffmpeg command with -benchmark; its "bench: ... rtime=Ns" line
// gives the remux's own time.  Returns the exit status.
int ffmpeg_benchmark(const std::string &command, double *rtime)
{
    // ffmpeg logs to stderr, so without the redirect the pipe would not carry the bench line.
    FILE *out = popen((command + " 2>&1").c_str(), "r");
    if (!out)
        return -1;
    char line[512];
    while (fgets(line, sizeof line, out)) {
        const char *at = strstr(line, "rtime=");
        // Without a matching line *rtime keeps the caller's value, which is how main knows to skip
        // that result.
        if (strncmp(line, "bench:", 6) == 0 && at)
            *rtime = atof(at + 6);
    }
    // This is a wait status: an exit code of 1 arrives as 256, so compare it with zero only.
    return pclose(out);
}

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A missing file counts as 0 bytes.
long file_bytes(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    platform_select("device");  // host files
    int seconds = argc > 1 ? atoi(argv[1]) : 60;
    std::string dir = argc > 2 ? argv[2] : "/tmp/avi_bench";
    mkdir(dir.c_str(), 0755);
    std::string front = dir + "/front.h264", rear = dir + "/rear.h264", wav = dir + "/audio.pcm";
    std::string t = std::to_string(seconds);
    // aud=1 writes the delimiters access_units splits at; without them it would find no units. No
    // B-frames means units are stored in display order, which the timestamps by frame index rely
    // on.
    const std::string x264 = " -c:v libx264 -preset ultrafast -g 30 -bf 0 -x264-params aud=1 -f h264 ";
    if (run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=30 -t " + t + x264 + front) !=
            0 ||
        run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=30 -t " + t + x264 + rear) !=
            0 ||
        run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050 -t " + t +
            " -ac 1 -f s16le " + wav) != 0) {
        fprintf(stderr, "avi_bench: ffmpeg cannot make the input streams\n");
        return 1;
    }
    std::vector<std::vector<uint8_t>> front_units = access_units(slurp(front));
    std::vector<std::vector<uint8_t>> rear_units = access_units(slurp(rear));
    std::vector<uint8_t> pcm = slurp(wav);
    printf("input: %zu front and %zu rear frames, %zu audio bytes\n", front_units.size(), rear_units.size(),
           pcm.size());

    std::string ours = dir + "/ours.avi", theirs = dir + "/ffmpeg.avi";
    // If the writer fails, a file left by an earlier run must not be measured and checked in its
    // place.
    unlink(ours.c_str());
    clock_type::time_point start = clock_type::now();
    bool written = write_ours(ours, front_units, rear_units, pcm);
    double ours_s = seconds_since(start);

    start = clock_type::now();
    double theirs_rtime = -1;
    // Stream copy keeps encoding out of the measurement. The info log level is needed because the
    // bench line is logged at that level.
    int ff = ffmpeg_benchmark("ffmpeg -nostdin -loglevel info -benchmark -y -r 30 -f h264 -i " + front +
                                  " -r 30 -f h264 -i " + rear + " -f s16le -ar 22050 -ac 1 -i " + wav +
                                  " -map 0:v -map 1:v -map 2:a -c copy " + theirs,
                              &theirs_rtime);
    double theirs_s = seconds_since(start);

    printf("our AVI writer : %9ld bytes in %.3f s = %7.1f MB/s\n", file_bytes(ours), ours_s,
           file_bytes(ours) / ours_s / 1e6);
    printf("ffmpeg -c copy : %9ld bytes in %.3f s = %7.1f MB/s (whole process)\n", file_bytes(theirs),
           theirs_s, file_bytes(theirs) / theirs_s / 1e6);
    if (theirs_rtime > 0)
        printf("ffmpeg -benchmark: %9ld bytes in %.3f s = %7.1f MB/s (its own rtime)\n", file_bytes(theirs),
               theirs_rtime, file_bytes(theirs) / theirs_rtime / 1e6);

    bool ok = written && ff == 0;
    int problems = avi_check_file(ours.c_str(), stdout);
    printf("avidump --check %s: %s\n", ours.c_str(), problems == 0 ? "passed" : "FAILED");
    ok = ok && problems == 0;
    // The decode runs before ok is combined, so both files are reported even after an earlier
    // failure.
    for (const std::string &f : {ours, theirs}) {
        bool clean = ffmpeg_decodes_cleanly(f);
        printf("decode %s: %s\n", f.c_str(), clean ? "clean" : "ERRORS");
        ok = ok && clean;
    }
    return ok ? 0 : 1;
}
