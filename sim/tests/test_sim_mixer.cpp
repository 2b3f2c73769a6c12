// The board's mixer and clip player: "amixer cset" lines change the mixer
// state every process of the board reads, the microphone's switches
// silence what it captures, and the player takes only the board's own
// player lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/audio_device.h"
#include "sim/sim_programs.h"
#include "sim/sim_shell.h"

namespace {

// A program started as the programs start it: argv from the line's words.
pid_t spawn_line(const std::string &line)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        // Words end at single spaces: "/usr/bin/aplay -q" has its space at 14, so the first word
        // is 14 characters and the next starts at 15. For the last word find() gives npos,
        // substr() stops at the end of the line, and setting at to the size ends the loop.
        size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end - at));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    // argv points into the strings of words, so it is filled only once words has stopped growing,
    // and words must live until the spawn.
    std::vector<const char *> argv;
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    return sim_program_spawn(argv.data(), -1);
}

// Each test gets its own root with the folders for the mixer state, the speaker's samples and the
// sound devices. Commands change that state, and the tests look at it through files or the
// microphone.
class SimMixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sim-mixer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(system(("mkdir -p '" + root + "/sim' '" + root + "/dev/snd'").c_str()), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }
    void TearDown() override
    {
        unsetenv("SIM_ROOT");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string read(const std::string &inside)
    {
        std::ifstream in(root + inside, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The loudest of 256 microphone samples.
    int micPeak()
    {
        int fd = plat_open(SIM_AUDIO_MIC, O_RDONLY);
        int16_t samples[256] = {};
        ssize_t got = plat_read(fd, samples, sizeof samples);
        plat_close(fd);
        // -1 means that nothing could be read, so a broken microphone is not mistaken for a silent
        // one, which gives 0.
        int peak = got > 0 ? 0 : -1;
        for (ssize_t i = 0; i < got / 2; i++)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    }
    std::string root;
};

TEST_F(SimMixer, CsetLinesKeepTheStateAndBadLinesAreRefused)
{
    // The status has the form of a wait status, where exit code 1 is 1 << 8 = 256. Control 17 is
    // set to 0 and then to 25, so one line with 25 remains. Two spaces and a trailing newline are
    // accepted, while the refused lines leave no trace in the file.
    const struct {
        const char *line;
        int status;
    } cases[] = {
        {"/usr/bin/amixer -q cset numid=17  0", 0},    {"/usr/bin/amixer -q cset numid=17 25", 0},
        {"/usr/bin/amixer -q cset numid=59 0\n", 0},   {"/usr/bin/amixer -q cset numid=17", 1 << 8},
        {"/usr/bin/amixer -q cset numid=x 1", 1 << 8}, {"/usr/bin/amixer -q sset Master 1", 1 << 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sim_shell_run(c.line), c.status) << c.line;
    EXPECT_EQ(read("/sim/mixer"), "numid=17 25\nnumid=59 0\n") << "the last value of each control";
}

TEST_F(SimMixer, EitherMicrophoneSwitchOffSilencesTheCapture)
{
    EXPECT_GT(micPeak(), 1000) << "never set: the tone";
    // Each switch goes off and on again before the next one, so the other is not off at that
    // moment. That shows that one switch is enough to silence the capture.
    const struct {
        const char *line;
        bool silent;
    } steps[] = {
        {"amixer -q cset numid=59 0", true},
        {"amixer -q cset numid=59 1", false},
        {"amixer -q cset numid=66 0", true},
        {"amixer -q cset numid=66 1", false},
    };
    for (const auto &step : steps) {
        ASSERT_EQ(sim_shell_run(step.line), 0);
        if (step.silent)
            EXPECT_EQ(micPeak(), 0) << step.line;
        else
            EXPECT_GT(micPeak(), 1000) << step.line;
    }
}

TEST_F(SimMixer, ThePlayerLandsTheClipInTheSpeakerAndRefusesOtherLines)
{
    std::string clip(2000, '\x5a');
    std::ofstream(root + "/clip.pcm", std::ios::binary) << clip;
    const struct {
        // The clip's path is the board's own and is looked up under the root. The missing clip is
        // still a valid player line: the program starts and then exits with 1.
        const char *line;
        int exitStatus;
    } runs[] = {
        {"/usr/bin/aplay -Dplug:tcc -t raw -r 22050 -f S16_LE -q -M /clip.pcm", 0},
        {"/usr/bin/aplay -Dplug:tcc -t raw -r 22050 -f S16_LE /missing.pcm", 1},
    };
    for (const auto &run : runs) {
        pid_t pid = spawn_line(run.line);
        ASSERT_GT(pid, 0) << run.line;
        int status = -1;
        // The speaker file is read only after both players have ended, when all their samples have
        // landed.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == run.exitStatus) << run.line;
    }
    EXPECT_EQ(read("/sim/speaker.raw"), clip) << "the clip's samples, once";

    for (const char *line : {"/usr/bin/aplay -r 44100 /clip.pcm", "/usr/bin/aplay", "/bin/sh -c true"}) {
        // Cleared first, so that EPERM can only come from this call. These lines are refused
        // before a program starts: another rate, no arguments, another program.
        errno = 0;
        EXPECT_EQ(spawn_line(line), -1) << line;
        EXPECT_EQ(errno, EPERM) << line;
    }
}

TEST_F(SimMixer, TheRecorderTakesTheMicrophoneAndAPipelineRunsEachCommand)
{
    ASSERT_EQ(system(("mkdir -p '" + root + "/tmp'").c_str()), 0);
    std::string clip(600, '\x21');
    std::ofstream(root + "/clip.pcm", std::ios::binary) << clip;
    // The two commands share no data: the recorder writes its own file and the player reads
    // another one, so both results can be checked apart.
    EXPECT_EQ(
        sim_shell_run("/usr/bin/arecord -Dplug:tcc -d1 -traw -r22050 -fS16_LE /tmp/rec.pcm | /usr/bin/aplay "
                      "-Dplug:tcc -t raw -r 22050 -f S16_LE /clip.pcm"),
        0);
    std::string recorded = read("/tmp/rec.pcm");
    // One second at 22050 samples of two bytes is 44100 bytes.
    ASSERT_EQ(recorded.size(), 22050u * 2);
    int peak = 0;
    // Samples are stored low byte first: 0xE8 0x03 is 0x03E8 = 1000. The bytes are made unsigned
    // before they are joined, or a low byte above 0x7F would overwrite the high one with sign
    // bits; int16_t then restores the sample's sign.
    for (size_t i = 0; i + 1 < recorded.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint8_t(recorded[i]) | uint8_t(recorded[i + 1]) << 8))));
    EXPECT_GT(peak, 1000) << "the microphone's tone";
    EXPECT_EQ(read("/sim/speaker.raw"), clip);

    // The order matters: the second removal fails with 1 because the first one worked. The line
    // with -f is not one the board knows and gives 127, the shell's code for a command not found.
    const struct {
        const char *line;
        int status;
    } removals[] = {
        {"/bin/rm /tmp/rec.pcm", 0}, {"/bin/rm /tmp/rec.pcm", 1 << 8}, {"/bin/rm -f /tmp", 127 << 8}};
    for (const auto &r : removals)
        EXPECT_EQ(sim_shell_run(r.line), r.status) << r.line;
    EXPECT_EQ(read("/tmp/rec.pcm"), "");
}

}  // namespace
