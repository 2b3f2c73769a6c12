// The updater's debug switches: its own names and rules over the shared
// reading of debug.xml.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "gui_test_support.h"
#include "storage/debug_switches.h"

namespace {

// Tests the switches at two levels: setDebugFunc applies one name and value to a SysStat, and
// loadDebugConfig takes them from debug.xml on the card. The first test compares the whole
// SysStat, so a switch that also changed a neighbouring field would fail. The second looks at two
// switches only and varies the XML around them.
TEST(UpdaterDebugSwitches, NamesAndValues)
{
    // Names are case-sensitive, and a switch goes on only for the exact text "true"; "True", "1"
    // and no value leave it at 0. The fifth field is a number with a floor of 250: 100 and a
    // missing value both give 250, 300 stays 300, and 99999999999 stops at INT32_MAX.
    struct Case {
        const char *name;
        const char *value;
        SysStat expected;
    } cases[] = {
        {"nodelete", "true", {0, 0, 1, 0, 0, 0}},
        {"temperature", "true", {1, 0, 0, 0, 0, 0}},
        {"displayTimeoutDisable", "true", {0, 1, 0, 0, 0, 0}},
        {"highTempNoCheck", "true", {0, 0, 0, 1, 0, 0}},
        {"versionDebug", "true", {0, 0, 0, 0, 0, 1}},
        {"nodelete", "True", {}},
        {"nodelete", "1", {}},
        {"nodelete", nullptr, {}},
        {"tempCheckTimeSet", "100", {0, 0, 0, 0, 250, 0}},
        {"tempCheckTimeSet", "300", {0, 0, 0, 0, 300, 0}},
        {"tempCheckTimeSet", nullptr, {0, 0, 0, 0, 250, 0}},
        {"tempCheckTimeSet", "99999999999", {0, 0, 0, 0, INT32_MAX, 0}},
        {"noDelete", "true", {}},
        {"", "true", {}},
    };
    for (const Case &c : cases) {
        SysStat stat;
        setDebugFunc(stat, c.name, c.value);
        EXPECT_EQ(stat, c.expected) << c.name << "=" << (c.value ? c.value : "(none)");
    }
}

class UpdaterDebugFile : public guitest::DeviceRoot {};

TEST_F(UpdaterDebugFile, DebugXmlCases)
{
    ASSERT_EQ(mkdir(path("/mnt/SD0/SYSTEM").c_str(), 0755), 0);
    const std::string on = "<func name=\"nodelete\" enable=\"true\"/>";
    // Only functions named "active" count, whatever the root element is called. Their entries
    // apply in document order, so a later "false" undoes an earlier "true". XML that breaks off
    // turns nothing on, even though the switch stands before the break.
    struct Case {
        const char *name;
        std::string xml;  // empty: no file
        int32_t nodelete;
        int32_t versionDebug;
    } cases[] = {
        {"no file", "", 0, 0},
        {"switch on", "<debug><function name=\"active\">" + on + "</function></debug>", 1, 0},
        {"other function", "<debug><function name=\"spare\">" + on + "</function></debug>", 0, 0},
        {"root other than debug", "<other><function name=\"active\">" + on + "</function></other>", 1, 0},
        {"later entry wins",
         "<debug><function name=\"active\">" + on +
             "<func name=\"nodelete\" enable=\"false\"/></function></debug>",
         0, 0},
        {"every active function",
         "<debug><function name=\"active\">" + on +
             "</function><function name=\"active\"><func name=\"versionDebug\" "
             "enable=\"true\"/></function></debug>",
         1, 1},
        {"func without a name is skipped",
         "<debug><function name=\"active\"><func enable=\"true\"/>" + on + "</function></debug>", 1, 0},
        {"function without a name", "<debug><function>" + on + "</function></debug>", 0, 0},
        {"not XML", "<debug><function name=\"active\">" + on, 0, 0},
        {"empty document", " ", 0, 0},
    };
    for (const Case &c : cases) {
        std::string file = path("/mnt/SD0/SYSTEM/debug.xml");
        // A case without XML writes no file, so one left by an earlier case has to go first or it
        // would be read instead.
        unlink(file.c_str());
        // Because an empty string means no file, the empty document is written as a single space.
        if (!c.xml.empty())
            guitest::write_host_file(file, c.xml);
        SysStat stat;
        loadDebugConfig(stat);
        EXPECT_EQ(stat.nodelete, c.nodelete) << c.name;
        EXPECT_EQ(stat.versionDebug, c.versionDebug) << c.name;
    }
}

}  // namespace
