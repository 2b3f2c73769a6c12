/*
 * Brings the framework up headless once per test process, then gives each screen test a fresh
 * device root and queue client. Screens under test send through the shared client, and
 * sentToRecorder reads the same queue back. Teardown unwinds this in reverse, so that no window,
 * client or queue reaches the next case.
 */
#include "screen_env.h"
#include "testsupport/eventually.h"

#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/base_ctrl.h"
#include "mms/mmsinit.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"

namespace screentest {

namespace {

class FrameworkEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The root window's script path below is relative, so the working directory must be set
        // first.
        ASSERT_EQ(chdir(DASHUI_SHARE_TREE), 0);
        char pattern[] = "/tmp/screen-test-cfg-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(pattern)
            << "<mmsrc><graphics backend=\"headless\" width=\"800\" height=\"480\"/></mmsrc>\n";
        setenv("MMS_BACKEND", "headless", 1);
        unsetenv("MMS_CONTROL_SOCKET");
        static char arg0[] = "test_dashui_screens";
        char *argv[] = {arg0, nullptr};
        bool up = mmsInit(829, 1, argv, pattern, "KestoVia", "MAVO Solution");
        unlink(pattern);
        ASSERT_TRUE(up);
        ASSERT_TRUE(BaseCtrl::loadRootWindow("share/script/main.xml"));
    }
};

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new FrameworkEnv);

}  // namespace

void ScreenTest::SetUp()
{
    // Must come first: it sets the key offset and selects the platform before the client opens its
    // queue.
    DeviceRoot::SetUp();
    auto *client = new SystemMsgQ();
    client->open();
    setSystemMsgQ(client);
}

namespace {

// The stack's own hands, for the fixture alone.
struct WindowStack : BaseCtrl {
    using BaseCtrl::removeTopWindowSet;
};

}  // namespace

void ScreenTest::TearDown()
{
    // A case may delete a screen that is still shown: its windows must not
    // stay on the stack the next case of the same run starts on.
    while (BaseCtrl::windowStackDepth() > 0)
        WindowStack::removeTopWindowSet();
    SystemMsgQ *client = getSystemMsgQ();
    setSystemMsgQ(nullptr);
    delete client;
    // Flags of 0 only look up an existing queue, and this must precede the base teardown, which
    // unsets the key offset.
    int id = plat_msgget(MSGQ_KEY, 0);
    if (id >= 0)
        msgctl(id, IPC_RMID, nullptr);
    DeviceRoot::TearDown();
}

std::vector<std::pair<int, int>> ScreenTest::sentToRecorder()
{
    std::vector<std::pair<int, int>> out;
    SystemMsgQ *client = getSystemMsgQ();
    MsgqRecord record;
    // IPC_NOWAIT ends the loop once no matching message is left; reading removes the records.
    while (client && client->recvQ(record, MSGQ_SYSTEM, IPC_NOWAIT) > 0)
        out.emplace_back(record.id, record.value);
    return out;
}

bool eventually(const std::function<bool()> &pred, int ms)
{
    return testsupport::eventually(pred, std::chrono::milliseconds(ms));
}

std::string widgetJson(const std::string &scene, const std::string &name)
{
    // The closing quote in the pattern keeps "mic" from matching "mic_2".
    size_t start = scene.find("{\"name\":\"" + name + "\"");
    if (start == std::string::npos)
        return "";
    size_t end = scene.find("\"children\"", start);
    return scene.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace screentest
