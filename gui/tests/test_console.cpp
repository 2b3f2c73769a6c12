// The console lines: colours, layout, bounds.
#include "gui_test_support.h"
#include "sysio/console.h"

namespace {

using guitest::Capture;

// The start sequence holds weight, foreground and background in that order: 1 or 22, then 30 plus
// the colour, then 40 plus the colour. Out-of-range colours become 39 or 49, so background 8 gives
// 49 and not 48.
TEST(Console, ColourLinesHaveTheirStartSequenceTextAndReset)
{
    struct Case {
        const char *name;
        bool bold;
        int foreground, background;
        const char *expected;
    } cases[] = {
        {"bold green on default", true, CC_GREEN, CC_DEFAULT, "\33[1;32;49mtext\33[0m"},
        {"normal red on black", false, CC_RED, CC_BLACK, "\33[22;31;40mtext\33[0m"},
        {"foreground 9 is the default", true, 9, CC_WHITE, "\33[1;39;47mtext\33[0m"},
        {"background 8 is the default", true, CC_CYAN, 8, "\33[1;36;49mtext\33[0m"},
        {"negative colours are the default", false, -1, -3, "\33[22;39;49mtext\33[0m"},
    };
    for (const Case &c : cases) {
        Capture out(STDOUT_FILENO);
        int length = color_printf(c.bold, c.foreground, c.background, "%s", "text");
        std::string printed = out.text();
        EXPECT_EQ(printed, c.expected) << c.name;
        // The returned length counts the colour sequences as well as the text.
        EXPECT_EQ(length, int(printed.size())) << c.name;
    }
}

// The reset follows the newline that belongs to the format, so it lands at the start of the next
// line. Colour 2 gives 32, and 9 gives the default 49.
TEST(Console, InfoFormResetsAfterTheNewline)
{
    Capture out(STDOUT_FILENO);
    color_printf(1, 2, 9, "%s:%s:%d: info: %s%s\n", "src/popup/msgbox", "Create", 342, "x", "");
    EXPECT_EQ(out.text(), "\33[1;32;49msrc/popup/msgbox:Create:342: info: x\n\33[0m");
}

TEST(Console, LongTextIsCutInsideTheBufferAndStillReset)
{
    std::string longText(5000, 'a');
    Capture out(STDOUT_FILENO);
    int length = color_printf(true, CC_RED, CC_DEFAULT, "%s", longText.c_str());
    std::string printed = out.text();
    // The limit covers start sequence, text and reset together, leaving one byte for the
    // terminator. The text gives way, so the four bytes of the reset still fit and the colour
    // cannot run on into later output.
    EXPECT_EQ(length, CONSOLE_BUFFER_SIZE - 1);
    EXPECT_EQ(printed.size(), size_t(CONSOLE_BUFFER_SIZE - 1));
    EXPECT_EQ(printed.substr(printed.size() - 4), "\33[0m");
}

TEST(Console, InfoAndErrorLinesNameSourceFunctionAndLine)
{
    Capture out(STDOUT_FILENO);
    INFO("MMC Unmount OK");
    // The macro records its own line, so this statement must stay directly below it; a line put
    // between them breaks the expected number. The same holds for errorLine.
    int infoLine = __LINE__ - 1;
    ERROR_LINE("bad %d", 7);
    int errorLine = __LINE__ - 1;
    // TestBody is the method in which googletest places a test's code, hence the function name in
    // both lines.
    std::string expected = "\33[1;32;49mtests/test_console:TestBody:" + std::to_string(infoLine) +
                           ": info: MMC Unmount OK\n\33[0m" +
                           "\33[1;31;49mtests/test_console:TestBody:" + std::to_string(errorLine) +
                           ": error: bad 7\n\33[0m";
    EXPECT_EQ(out.text(), expected);
}

// The path is cut after the program's folder, gui or fwupdate, while common is kept as part of the
// name. Only a dot in the last component starts an extension, so "src/a.b/c" stays whole.
TEST(Console, SourceNamesDropTheFolderAboveTheProgramAndTheExtension)
{
    struct Case {
        const char *file, *expected;
    } cases[] = {
        {"/work/main/gui/src/popup/msgbox.cpp", "src/popup/msgbox"},
        {"/x/gui/src/utils/tools.cpp", "src/utils/tools"},
        {"/work/main/common/m3/m3_serial.cpp", "common/m3/m3_serial"},
        {"/x/fwupdate/src/update/flash_tool.cpp", "src/update/flash_tool"},
        {"src/a.b/c", "src/a.b/c"},
        {"plain.cpp", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(console_source_name(c.file), c.expected) << c.file;
}

TEST(Console, TraceLineHasStampObjectFunctionLineOnTheErrorStream)
{
    Capture err(STDERR_FILENO);
    console_trace("ENV", "loadTinyStorage", 812, "Tiny Storage %s", "Load OK");
    std::string printed = err.text();
    const std::string head = "\33[22;35m[<<";
    const std::string tail = ">> ENV:loadTinyStorage:812] Tiny Storage Load OK\r\n\33[0m";
    // The size has to be right before the slices below mean anything, and a shorter line would
    // make substr throw; hence the ASSERT.
    ASSERT_EQ(printed.size(), head.size() + 8 + tail.size()) << printed;
    EXPECT_EQ(printed.substr(0, head.size()), head);
    EXPECT_EQ(printed.substr(head.size() + 8), tail);
    std::string stamp = printed.substr(head.size(), 8);
    // The stamp's value differs from run to run, so only its form is checked: eight places of
    // blanks and digits with at least one digit.
    EXPECT_NE(stamp.find_first_of("0123456789"), std::string::npos) << stamp;
    EXPECT_EQ(stamp.find_first_not_of(" 0123456789"), std::string::npos) << stamp;
}

TEST(Console, StampWrapsEveryThousandSeconds)
{
    // The largest stamp is 999999, six digits, so it fits the eight places of the trace prefix.
    for (int i = 0; i < 100; i++)
        EXPECT_LT(console_stamp(), 1000000u);
}

}  // namespace

namespace {

// The prefix is built without colour codes or message text. Stamp 5 gets seven blanks before it
// and 999999 gets two, which keeps the names in one column.
TEST(Console, TracePrefixRightAlignsTheStampInEightPlaces)
{
    char prefix[128];
    console_trace_prefix(prefix, sizeof prefix, 5, "SystemMsgQ", "threadMain", 90);
    EXPECT_STREQ(prefix, "[<<       5>> SystemMsgQ:threadMain:90] ");
    console_trace_prefix(prefix, sizeof prefix, 999999, "main", "main", 1);
    EXPECT_STREQ(prefix, "[<<  999999>> main:main:1] ");
}

}  // namespace
