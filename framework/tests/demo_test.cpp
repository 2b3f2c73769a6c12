// The demo dialog driven through the harness: a tap shows the pressed
// image in the scene dump and in the captured picture, and the colour key
// shows the video picture.  Also the harness's command lines and socket.
#include "fw_env.h"
#include "gfx/surface.h"
#include "mms/mms.h"
#include "mms/mmstest.h"
#include "runtime.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// Runs the demo dialog the way a user would and checks the result in the scene text and in
// captured pictures. The fixture loads the dialog and wires its button: a press sets the pressed
// look, and a release on the button starts a timer whose slot writes "ON" into the state label.
// Tests tap through mmstest, wait for idle and only then look, because the label changes on the
// timer's thread. Two further tests use the harness alone, by direct command and over its socket.
class DemoTest : public ::testing::Test, public sigc::trackable {
protected:
    void SetUp() override
    {
        win = dm.loadDialog("share/script/demo.xml");
        toggle = win->findWidget("toggle");
        ASSERT_NE(toggle, nullptr);
        // The GUI programs' button pattern: pressed look on press, action
        // on a one-shot timer after a release on the pressed button.
        win->onBeforeHandleInput.connect([this](MMSWindow *, MMSInputEvent *e) {
            // A press outside the button clears the pressed look. A release never does, which is
            // why the button is still drawn pressed after a tap.
            bool in = toggle->getGeometry().contains(e->posx, e->posy);
            if (e->type == MMSINPUTEVENTTYPE_BUTTONPRESS)
                toggle->setPressed(in);
            else if (e->type == MMSINPUTEVENTTYPE_BUTTONRELEASE && in && toggle->isPressed())
                action.start(1);
            return true;
        });
        action.timeOut.connect([this] {
            msleep(30);  // the idle wait covers work on the timer thread
            static_cast<MMSLabelWidget *>(win->findWidget("state"))->setText("ON");
        });
        win->show();
        ASSERT_TRUE(mmstest::waitIdle());
    }

    // Pixels lie row by row, so in an 800 wide picture (310, 180) is entry 180*800 + 310 = 144310.
    // A picture that failed to load gives 0; x and y must lie inside the picture, as they are not
    // checked.
    uint32_t pixel(const std::string &png, int x, int y)
    {
        MMSImage img;
        std::string err;
        EXPECT_TRUE(loadPng(png, img, err)) << err;
        return img.px.empty() ? 0 : img.px[size_t(y) * size_t(img.w) + size_t(x)];
    }

    MMSDialogManager dm;
    MMSWindow *win = nullptr;
    MMSWidget *toggle = nullptr;
    // Declared after dm and win, so it is destroyed before them; its slot reads win.
    MMSTimer action{true};
};

}  // namespace

TEST_F(DemoTest, TapShowsPressedImageInSceneAndPicture)
{
    ASSERT_TRUE(mmstest::capturePng("before.png"));
    EXPECT_EQ(pixel("before.png", 310, 180), 0xff3a5f8au) << "normal plate";
    // The button covers x 300 to 500 and y 170 to 250, so this is its centre. The pixel checked at
    // (310, 180) is 10 in from its corner, and (10, 100) lies outside it.
    ASSERT_TRUE(mmstest::tap(400, 210));
    ASSERT_TRUE(mmstest::waitIdle());
    std::string scene = mmstest::sceneJson();
    EXPECT_NE(scene.find("\"name\":\"toggle\",\"type\":\"button\",\"x\":300,\"y\":170,\"w\":200,\"h\":80,"
                         "\"visible\":true,\"pressed\":true,\"selected\":false,"
                         "\"image\":\"share/images/demo/toggle_p.png\""),
              std::string::npos)
        << scene;
    EXPECT_NE(scene.find("\"name\":\"state\",\"type\":\"label\""), std::string::npos);
    EXPECT_NE(scene.find("\"text\":\"ON\""), std::string::npos) << "the timer's action is done before idle";
    ASSERT_TRUE(mmstest::capturePng("after.png"));
    EXPECT_EQ(pixel("after.png", 310, 180), 0xffe0a030u) << "pressed plate";
    EXPECT_EQ(pixel("after.png", 10, 100), 0xff000000u) << "colour key without video is black";
}

// Fills the video with plain green: the background pixel, black without video, must turn green
// while the button's plate keeps its own colour.
TEST_F(DemoTest, VideoShowsThroughTheColourKeyOnly)
{
    mmsfb->setVideoSource([](uint32_t *argb, int w, int h) {
        std::fill(argb, argb + size_t(w) * size_t(h), 0xff00c000u);
        return true;
    });
    ASSERT_TRUE(mmstest::capturePng("video.png"));
    // The source is taken away at once because mmsfb is shared with the other tests.
    mmsfb->setVideoSource(nullptr);
    EXPECT_EQ(pixel("video.png", 10, 100), 0xff00c000u);
    EXPECT_EQ(pixel("video.png", 310, 180), 0xff3a5f8au);
}

TEST(HarnessTest, CommandLines)
{
    struct Case {
        const char *line;
        const char *replyStart;
    } cases[] = {
        {"ping", "OK"},
        {"tap 1 2", "OK"},
        {"tap 1", "ERR usage: tap X Y"},
        {"event ZH.A a=1 b=", "OK"},
        {"event ZH.A novalue", "ERR bad data 'novalue'"},
        {"idle 2000", "OK"},
        {"scene", "OK {\"width\":800,\"height\":480,\"windows\":["},
        {"png /nonexistent/dir/x.png", "ERR cannot write"},
        {"frobnicate", "ERR unknown command 'frobnicate'"},
    };
    for (const Case &c : cases) {
        std::string reply = mmstest::command(c.line);
        // rfind with position 0 matches only at the start of the reply, so a case can leave out
        // what follows, such as the window list of the scene.
        EXPECT_EQ(reply.rfind(c.replyStart, 0), 0u) << c.line << " -> " << reply;
    }
}

TEST(HarnessTest, ControlSocketServesCommands)
{
    // Must fit into sun_path together with its closing zero, since strcpy copies it there without
    // a length.
    std::string path = "ctl.sock";
    RunConfig cfg;
    cfg.controlSocket = path;
    std::string error;
    ASSERT_TRUE(startControlServer(cfg, error)) << error;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const char req[] = "ping\nnope\n";
    // Both commands go out in one write of 10 bytes, without the string's closing zero, so the
    // server has to split them at the newlines.
    ASSERT_EQ(write(fd, req, sizeof req - 1), ssize_t(sizeof req - 1));
    std::string got;
    char buf[256];
    // A stream may deliver the two replies in one piece or in several, so reading goes on until
    // two newlines have arrived.
    while (std::count(got.begin(), got.end(), '\n') < 2) {
        ssize_t n = read(fd, buf, sizeof buf);
        // Zero means the server closed the connection; failing here keeps the loop from running
        // forever.
        ASSERT_GT(n, 0);
        got.append(buf, size_t(n));
    }
    close(fd);
    EXPECT_EQ(got, "OK\nERR unknown command 'nope'\n");
}
