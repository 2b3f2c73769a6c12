// One headless framework for all tests, in a temporary theme tree.
#include "fw_env.h"
#include "mms/mms.h"
#include "testsupport/eventually.h"
#include "tools/placeholder_art.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

// Builds a temporary tree with a configuration, placeholder pictures and the demo script, makes it
// the working directory and starts the framework there once, before the first test runs. Relative
// paths such as share/images/t/btn_n.png therefore resolve inside the tree in every test. Files
// and environment variables are set before mmsInit is called. The tree's path sits in a global so
// that both tear-down and process exit can remove it.
void writeTreeFile(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

bool eventually(const std::function<bool()> &pred, int ms)
{
    return testsupport::eventually(pred, std::chrono::milliseconds(ms));
}

namespace {

std::string g_tree;  // also removed at exit: death-test children end in std::exit

// On a normal run this is called twice, from TearDown and at exit; the error code keeps the second
// call from throwing. The empty check covers a tear-down after mkdtemp failed.
void removeTree()
{
    std::error_code ec;
    if (!g_tree.empty())
        fs::remove_all(g_tree, ec);
}

class FrameworkEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/fwtest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_tree = tmpl;
        // Registered after g_tree was constructed, so it runs before that string is destroyed.
        std::atexit(removeTree);
        ASSERT_EQ(chdir(g_tree.c_str()), 0);
        writeTreeFile("etc/diskorc_arm.xml",
                      "<mmsrc><graphics backend=\"headless\" width=\"800\" height=\"480\"/></mmsrc>\n");
        fs::create_directories("share/images/t");
        fs::create_directories("share/images/demo");
        std::string err;
        ASSERT_TRUE(makeButtonImages("share/images/t/btn", 100, 50, Tone::Blue, "", err)) << err;
        ASSERT_TRUE(makeIcon("share/images/t/icon.png", 32, 32, "", err)) << err;
        ASSERT_TRUE(makeButtonImages("share/images/demo/toggle", 200, 80, Tone::Blue, "", err)) << err;
        ASSERT_TRUE(makeIcon("share/images/demo/icon.png", 64, 64, "icon", err)) << err;
        fs::create_directories("share/script");
        fs::copy_file(std::string(FW_DEMO_DIR) + "/share/script/demo.xml", "share/script/demo.xml");
        setenv("MMS_BACKEND", "headless", 1);
        unsetenv("MMS_CONTROL_SOCKET");
        // A writable array, since argv takes char pointers; static, so it stays valid after SetUp
        // returns.
        static char arg0[] = "framework_tests";
        char *argv[] = {arg0, nullptr};
        ASSERT_TRUE(mmsInit(MMSINIT_WINDOWMANAGER | MMSINIT_EVENTS | MMSINIT_GRAPHICS | MMSINIT_INPUTS |
                                MMSINIT_THEMEMANAGER | MMSINIT_WINDOWS | MMSINIT_SILENT,
                            1, argv, "./etc/diskorc_arm.xml", "framework_tests", "tests"));
    }

    void TearDown() override { removeTree(); }
};

// Initialised before main, so gtest knows the environment before the tests run; gtest deletes it.
[[maybe_unused]] ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new FrameworkEnv);

}  // namespace
