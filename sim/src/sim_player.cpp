/*
 * Carries out the board's player and recorder command lines without running those programs.
 * Playing appends the clip's bytes to the speaker file in a forked child, which then sleeps for
 * the clip's length. Recording pulls samples from the registered microphone device into a mapped
 * file, in the calling process. Both refuse options outside a fixed list, and both run functions
 * return a wait status. A pid from the spawn function is the caller's to reap.
 */
#include "sim/sim_player.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <set>

#include "sim/audio_device.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

constexpr int kFailed = 1 << 8;
constexpr long kRate = 22050;
constexpr long kBytesPerFrame = 2;

// The options of the board's own player lines, with their values.
bool options_known(const std::vector<std::string> &words)
{
    static const std::set<std::string> exact = {"-Dplug:tcc", "-traw", "-r22050", "-fS16_LE", "-q", "-M"};
    static const std::set<std::pair<std::string, std::string>> pairs = {
        {"-t", "raw"}, {"-r", "22050"}, {"-f", "S16_LE"}, {"-D", "plug:tcc"}};
    // The program word and the last word, which is the file, are not checked. A pair must end
    // before the file: in "aplay -t raw" the word raw would be the file, so the line is refused.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        if (exact.count(words[i]))
            continue;
        if (i + 2 < words.size() && pairs.count({words[i], words[i + 1]})) {
            ++i;
            continue;
        }
        return false;
    }
    return words.size() >= 2;
}

// Runs in the forked child: system calls only.
[[noreturn]] void play(const char *clip, const char *speaker)
{
    int in = open(clip, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        _exit(1);
    // Appending lets successive clips follow each other in the speaker file.
    int out = open(speaker, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0)
        _exit(1);
    char block[4096];
    long bytes = 0;
    for (ssize_t got; (got = read(in, block, sizeof block)) > 0; bytes += got)
        if (write(out, block, static_cast<size_t>(got)) != got)
            _exit(1);
    long frames = bytes / kBytesPerFrame;
    // 66150 bytes are 33075 frames: 1 s and 11025 * 45351 = 499994775 ns. The remainder is below
    // kRate, so the nanoseconds stay under a full second.
    timespec lasts = {frames / kRate, (frames % kRate) * (1000000000L / kRate)};
    // An interrupted sleep writes the time left into lasts, so the next round continues instead of
    // starting over.
    while (nanosleep(&lasts, &lasts) != 0 && errno == EINTR) {
    }
    _exit(0);
}

}  // namespace

int sim_player_run(const std::vector<std::string> &words)
{
    pid_t pid = sim_player_spawn(words);
    int status = 0;
    if (pid < 0)
        return kFailed;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int sim_recorder_run(const std::vector<std::string> &words)
{
    long seconds = -1;
    std::vector<std::string> options;
    // The duration is taken out because options_known does not list it: "-d5" gives 5. Without one
    // seconds stays -1, and "-dx" gives 0; both are refused below.
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].compare(0, 2, "-d") == 0)
            seconds = strtol(words[i].c_str() + 2, nullptr, 10);
        else
            options.push_back(words[i]);
    options.push_back(words.back());
    char file[PATH_MAX];
    const sim_device_ops *mic = sim_device_find(SIM_AUDIO_MIC);
    if (seconds <= 0 || !options_known(options) || !mic ||
        sim_map_path(words.back().c_str(), file, sizeof file) != 0)
        return kFailed;
    FILE *out = fopen(file, "wb");
    // The microphone is opened after the file, so a file that cannot be created leaves the device
    // untouched.
    void *handle = out ? mic->open(SIM_AUDIO_MIC, O_RDONLY) : nullptr;
    bool ok = handle != nullptr;
    int16_t block[1024];
    for (long left = seconds * kRate; ok && left > 0;) {
        // left counts frames and want counts bytes: 3000 frames are asked for as 1024, 1024 and
        // 952 frames, the last being 1904 bytes. A short read is made up by further rounds.
        size_t want = size_t(std::min<long>(left, long(std::size(block)))) * sizeof(int16_t);
        ssize_t got = mic->read(handle, block, want);
        ok = got > 0 && fwrite(block, 1, size_t(got), out) == size_t(got);
        left -= got / kBytesPerFrame;
    }
    if (handle)
        mic->close(handle);
    if (out)
        ok = fclose(out) == 0 && ok;
    sim_journal("recorder: %ld s into %s%s", seconds, words.back().c_str(), ok ? "" : " failed");
    return ok ? 0 : kFailed;
}

pid_t sim_player_spawn(const std::vector<std::string> &words)
{
    char clip[PATH_MAX];
    if (!options_known(words) || sim_root().empty() ||
        sim_map_path(words.back().c_str(), clip, sizeof clip) != 0) {
        errno = EPERM;
        return -1;
    }
    // Path and log line are prepared before the fork, because the child makes system calls only.
    std::string speaker = sim_audio_speaker_file();
    sim_journal("player: %s", words.back().c_str());
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        play(clip, speaker.c_str());
    return pid;
}
