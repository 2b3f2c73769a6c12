/*
 * Checks the console log by capturing the standard streams, and the shell command helper and
 * speaker set-up by running them in a child process. The log tests share one process-wide mask of
 * enabled levels, which their fixture clears before and after each test. The child runs hand back
 * their output and exit status, and the tests search that output for the expected lines.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/system.log.h"
#include "child_run.h"
#include "system/core/system.config.h"
#include "system/speaker/system.io.speaker.h"

// The site macros print this name, and the expected text further down spells it out, so the two
// must change together.
#define LOG_MODULE "system/tests/test_log.c"

namespace {

// Level 0 addresses all levels at once, so "0", "0" switches everything off. The mask outlives a
// test, hence the reset at both ends.
class LogLevels : public testing::Test {
protected:
    void SetUp() override { log_level_set("0", "0"); }
    void TearDown() override { log_level_set("0", "0"); }
};

TEST_F(LogLevels, SetOneOrAll)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> steps;  // (on, level)
        unsigned int mask;
    };
    // Bit n of the mask is level n. Switching on 1 and 3 gives 0x002 + 0x008 = 0x00a, and clearing
    // 6 from 0x3ff takes away 0x040 and leaves 0x3bf. The word "on" reads as 0, so it switches
    // level 5 off again.
    const Case cases[] = {
        {"all on", {{"1", "0"}}, 0x3ff},
        {"all on, then all off", {{"1", "0"}, {"0", "0"}}, 0},
        {"start-up set", {{"1", "1"}, {"1", "3"}, {"0", "6"}}, 0x00a},
        {"one off after all on", {{"1", "0"}, {"0", "6"}}, 0x3bf},
        {"highest level", {{"1", "9"}}, 0x200},
        {"level 12 changes nothing", {{"1", "0"}, {"0", "12"}}, 0x3ff},
        {"level 10 changes nothing", {{"1", "10"}}, 0},
        {"negative level changes nothing", {{"1", "0"}, {"0", "-1"}}, 0x3ff},
        {"any nonzero switches on", {{"7", "2"}, {"-1", "4"}}, 0x014},
        {"text that is no number is 0", {{"1", "5"}, {"on", "5"}}, 0},
        {"level text with trailing junk", {{"1", "3abc"}}, 0x008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log_level_set("0", "0");
        // The result is 1 even for a level that changes nothing, so the mask is what tells the
        // rows apart.
        for (const auto &[on, level] : c.steps)
            EXPECT_EQ(log_level_set(on, level), 1);
        EXPECT_EQ(log_level_mask(), c.mask);
    }
    log_level_set("0", "0");
    // A null switch is accepted and leaves the empty mask empty.
    EXPECT_EQ(log_level_set(nullptr, "1"), 1);
    EXPECT_EQ(log_level_mask(), 0u);
}

TEST_F(LogLevels, DebugLinesFollowTheirLevel)
{
    log_level_set("1", "1");
    log_level_set("1", "3");
    log_level_set("0", "6");
    testing::internal::CaptureStdout();
    debug_log(6, "six %d\n", 6);
    debug_log(1, "one %d\n", 1);
    debug_log(3, "three\n");
    debug_log(2, "two\n");
    // File and line come from the arguments, not from this call, so 412 appears in the prefix. The
    // line is still subject to its level, as the hidden one after it shows.
    debug_log_at("playback/playback.manager.c", 412, 1, "decoder %s\n", "start");
    debug_log_at("playback/playback.manager.c", 413, 6, "hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "one 1\nthree\n[playback/playback.manager.c:412] decoder start\n");
}

// Entry 0 is switched by "all", but only levels 1..9 print.
TEST_F(LogLevels, OnlyLevelsOneToNinePrint)
{
    log_level_set("1", "0");
    testing::internal::CaptureStdout();
    debug_log(0, "zero\n");
    debug_log(10, "ten\n");
    debug_log(-1, "minus\n");
    debug_log(9, "nine\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nine\n");
}

// Which stream a line reaches and whether it is formatted at all: the
// console levels always print (errors to stdout, alerts to stderr), the
// numbered levels only while switched on, and a hidden line never
// evaluates its arguments.
TEST_F(LogLevels, ConsoleLinesAlwaysShowTraceLinesFollowTheirLevel)
{
    struct Case {
        const char *name;
        int level;
        const char *out;
        const char *err;
    };
    const Case cases[] = {
        {"info", LOG_INFO, "line 1\n", ""},      {"error", LOG_ERR, "line 1\n", ""},
        {"alert", LOG_ALERT, "", "line 1\n"},    {"trace level on", 3, "line 1\n", ""},
        {"trace level off", 6, "", ""},          {"trace level 0 never prints", 0, "", ""},
        {"level outside the table", 10, "", ""},
    };
    log_level_set("1", "1");
    log_level_set("1", "3");
    log_level_set("0", "6");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int evaluated = 0;
        // Both streams are captured together, so a line on the wrong one is noticed as well.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The increment sits in the argument list to count evaluations: a hidden line must leave
        // it at 0, and a printed one must raise it to exactly 1.
        vlog(c.level, "line %d\n", ++evaluated);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(evaluated, *c.out || *c.err ? 1 : 0);
    }
}

// Returns the line it logged from.
int log_from_a_named_function()
{
    // The return has to stay directly below this call, because it derives the call's line number
    // by subtracting one.
    vlog_fn(LOG_ERR, "%s:%d::msgsnd error : \n");
    return __LINE__ - 1;
}

// The site forms fill the line's own leading conversions, whatever shape
// the text gives them.
TEST_F(LogLevels, SiteFormsFillModuleOrFunctionAndLine)
{
    testing::internal::CaptureStdout();
    // The line numbers are taken relative to the neighbouring calls, so nothing may be inserted
    // between a call and the constant that belongs to it.
    const int at_line = __LINE__ + 1;
    vlog_at(LOG_INFO, "[%s:%d] Load config FILE PATH = %s\n", "/nand1/Configs/config.dat");
    const int fn_line = log_from_a_named_function();
    vlog_at(LOG_ERR, "%s::%d >> There is no Device Config file!\n");
    const int shape_line = __LINE__ - 1;
    // The name given here takes the place of LOG_MODULE in the prefix.
    vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >>MSG_RECORD_READY\n");
    const int as_line = __LINE__ - 1;
    vlog_thread_start("t_test");
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[512];
    // The lines stand in the order of the calls above, and the numbers are passed in that same
    // order.
    snprintf(expected, sizeof expected,
             "[system/tests/test_log.c:%d] Load config FILE PATH = /nand1/Configs/config.dat\n"
             "log_from_a_named_function:%d::msgsnd error : \n"
             "system/tests/test_log.c::%d >> There is no Device Config file!\n"
             "[t_record_manager:%d] >>MSG_RECORD_READY\n"
             "[system/tests/test_log.c:t_test] >>>>>>>>>>> thread id : %ld <<<<<<<<<<<<<<\n",
             at_line, fn_line, shape_line, as_line, static_cast<long>(gettid()));
    EXPECT_EQ(out, expected);
}

// A file that cannot be opened gives an empty string, so a comparison fails without an exception.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The command goes to the platform's shell: in the simulated board an echo
// into /proc lands in the device root, never on the host.
TEST(SystemCommand, RunsThroughThePlatformAndReportsNothing)
{
    char root[] = "/tmp/test_log_rootXXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string vm = std::string(root) + "/proc/sys/vm";
    // A shell redirection creates the file but not the folders above it.
    std::filesystem::create_directories(vm);
    const child_result r = run_in_child([&] {
        setenv("SIM_ROOT", root, 1);
        // The four calls cover a working command, an unknown program, the timeout form and null.
        // All return 0, so the result says nothing about success; the file does. It ends with 7
        // because the timeout form overwrites the 5 written first.
        printf("rc %d\n", run_system_command("/bin/echo 5 > /proc/sys/vm/dirty_ratio"));
        printf("rc %d\n", run_system_command("no-such-program --flag"));
        printf("rc %d\n", run_system_command_timeout("/bin/echo 7 > /proc/sys/vm/dirty_ratio", 100));
        printf("rc %d\n", run_system_command(nullptr));
    });
    EXPECT_TRUE(r.exited_with(0)) << r.describe() << r.output;
    // Counting the result lines leaves room for other text in the output, such as a shell
    // complaint about the unknown program.
    int zero_results = 0;
    for (size_t at = r.output.find("rc 0\n"); at != std::string::npos; at = r.output.find("rc 0\n", at + 1))
        zero_results++;
    EXPECT_EQ(zero_results, 4) << r.output;
    EXPECT_EQ(read_file(vm + "/dirty_ratio"), "7\n");
    std::filesystem::remove_all(root);
}

// On this host there is no "plug:tcc": the set-up says so and goes on.
TEST(Speaker, InitOpensTheBoardsSpeakerAndReportsSettings)
{
    const child_result r = run_in_child([] {
        printf("rc %d\n", speaker_init());
        printf("voice %d\n", speaker_play_voice(1609, 1));
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe() << r.output;
    // The prefix is matched up to the line number, and the next check resumes at the bracket
    // behind it, so the number itself is free to change.
    EXPECT_NE(r.output.find(">>>>> [system/system.io.speaker.c:"), std::string::npos) << r.output;
    // The printed word is the mute state, the reverse of the speaker setting: a speaker that is on
    // reads mute:OFF. Both results must follow directly after this line.
    char line[160];
    snprintf(line, sizeof line, "] audio Output status : mute:%s, volume:%d <<<<<\nrc 0\nvoice 1\n",
             config_get_speaker_on() == 1 ? "OFF" : "ON", config_get_speaker_volume());
    EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("audio open error"), std::string::npos) << r.output;
}

}  // namespace
