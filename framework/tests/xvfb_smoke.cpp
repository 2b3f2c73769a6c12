// Desktop window smoke test, run under xvfb-run: the demo starts, shows
// its window, takes a real click, and a screenshot of the window matches
// the headless picture of the same scene.
//   framework_xvfb_smoke DEMO_BINARY THEME_TREE
#include "gfx/surface.h"
#include "testsupport/eventually.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Runs the demo as a child process, first headless and then on the desktop back end, and steers it
// with one-line commands over a Unix socket. The headless run is tapped and saves its picture; the
// desktop run gets an X click at the same place, and its window is compared with that picture
// pixel by pixel. A Demo object ties the child to a scope, so the first has ended before the
// second starts. What depends on another process's timing is mostly polled up to a limit. main
// stores both paths before the test runs.
std::string g_demo, g_tree;

// Polls done every 50 ms until it holds or the limit passes (a loaded
// machine starts and draws slowly).
template <class Done>
bool waitFor(Done done, std::chrono::seconds limit)
{
    return testsupport::eventually(done, limit, std::chrono::milliseconds(50));
}

class Demo {
public:
    Demo(const std::string &backend, const std::string &socket) : socket_(socket)
    {
        // Removes a socket file left from before, so one found later was made by this child.
        unlink(socket.c_str());
        pid_ = fork();
        // The child either becomes the demo or leaves by _exit, so it never goes on into the test
        // code: 126 means the folder could not be entered, 127 that the demo could not be run.
        if (pid_ == 0) {
            if (chdir(g_tree.c_str()) != 0)
                _exit(126);
            setenv("MMS_BACKEND", backend.c_str(), 1);
            setenv("MMS_CONTROL_SOCKET", socket.c_str(), 1);
            // The folder has changed by now, so a relative demo path is looked up from the theme
            // tree.
            execl(g_demo.c_str(), g_demo.c_str(), nullptr);
            _exit(127);
        }
    }
    ~Demo()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting after the signal reaps the child and makes sure it has ended before the
            // socket file is removed.
            waitpid(pid_, nullptr, 0);
        }
        unlink(socket_.c_str());
    }

    // One command over the control socket; "" when it cannot be sent.
    std::string cmd(const std::string &line)
    {
        std::string reply;
        // Tried again for up to 60 seconds, so the first command also waits for the demo to open
        // its socket. The reply is cleared on each try so that parts of two answers never mix.
        auto sent = [&] {
            reply.clear();
            return tryCmd(line, reply);
        };
        return waitFor(sent, std::chrono::seconds(60)) ? reply : "";
    }

private:
    bool tryCmd(const std::string &line, std::string &reply)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        std::string req = line + "\n";
        bool ok = write(fd, req.data(), req.size()) == ssize_t(req.size());
        char buf[65536];
        // A reply may arrive in pieces, so reading goes on until a newline is in. The end of the
        // stream or an error stops it, and what has arrived by then still counts as a reply if it
        // is not empty.
        while (ok && reply.find('\n') == std::string::npos) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            reply.append(buf, size_t(n));
        }
        close(fd);
        return ok && !reply.empty();
    }

    std::string socket_;
    pid_t pid_ = -1;
};

// Searches depth first: the window itself, then its children in turn until one matches; 0 means no
// window has the title. The name and the child list are allocated by Xlib and have to be freed
// with XFree.
Window findWindow(Display *dpy, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = findWindow(dpy, kids[i], title);
        if (kids)
            XFree(kids);
    }
    return found;
}

void sendButton(Display *dpy, Window win, int type, int x, int y)
{
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = dpy;
    ev.xbutton.window = win;
    ev.xbutton.root = DefaultRootWindow(dpy);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    // In X the state tells which buttons were down before the event, so button 1 appears in the
    // release but not in the press.
    ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(dpy, win, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    // Flushes the request and waits until the server has processed it, so the caller's pause
    // starts after the event was sent.
    XSync(dpy, False);
}

}  // namespace

TEST(XvfbSmoke, WindowTakesAClickAndMatchesHeadlessPicture)
{
    const std::string dir = "/tmp/fwxvfb." + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    const std::string headlessPng = dir + "/headless.png";
    {
        Demo h("headless", dir + "/h.sock");
        ASSERT_EQ(h.cmd("idle"), "OK\n");
        ASSERT_EQ(h.cmd("tap 400 210"), "OK\n");
        // Waits for the tap to be worked off, so the picture shows its result.
        ASSERT_EQ(h.cmd("idle"), "OK\n");
        ASSERT_EQ(h.cmd("png " + headlessPng), "OK\n");
    }

    Demo d("sdl", dir + "/s.sock");
    ASSERT_EQ(d.cmd("idle"), "OK\n") << "the demo did not start on the desktop back end";
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display (run under xvfb-run)";
    Window win = 0;
    // The outcome is left in win and checked below, where a failure can say what was missing.
    waitFor([&] { return (win = findWindow(dpy, DefaultRootWindow(dpy), "mms_demo")) != 0; },
            std::chrono::seconds(30));
    ASSERT_NE(win, 0u) << "no window titled mms_demo";
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win, &wa));
    EXPECT_EQ(wa.map_state, IsViewable);
    // The comparison below reads 800 by 480 pixels and uses 800 as the row length, so another size
    // must end the test here.
    ASSERT_EQ(wa.width, 800);
    ASSERT_EQ(wa.height, 480);

    // Puts the real pointer where the synthetic click will say it is, and leaves the demo time to
    // read the motion before the press.
    XWarpPointer(dpy, None, win, 0, 0, 0, 0, 400, 210);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sendButton(dpy, win, ButtonPress, 400, 210);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sendButton(dpy, win, ButtonRelease, 400, 210);
    // The window's events are read on the back end's own time.
    std::string scene;
    EXPECT_TRUE(waitFor(
        [&] {
            // The button's pressed picture in the scene is the sign that the click arrived, so the
            // scene is asked for until it appears.
            scene = d.cmd("scene");
            return scene.find("\"image\":\"share/images/demo/toggle_p.png\"") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << "the click did not reach the button: " << scene;
    ASSERT_EQ(d.cmd("idle"), "OK\n");

    MMSImage ref;
    std::string err;
    ASSERT_TRUE(loadPng(headlessPng, ref, err)) << err;
    // The X server draws the window's last picture on its own time: on a
    // loaded machine the shot is taken again until it matches.
    int differ = -1;
    waitFor(
        [&] {
            XImage *shot = XGetImage(dpy, win, 0, 0, 800, 480, AllPlanes, ZPixmap);
            if (!shot)
                return false;
            // Counted afresh for each shot. If no shot could ever be taken it stays at -1, and the
            // final check fails as well.
            differ = 0;
            // Only the low 24 bits, the colour, are compared; the picture's top byte is masked off
            // on both sides.
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 800; ++x)
                    differ += (XGetPixel(shot, x, y) & 0xffffff) !=
                              (ref.px[size_t(y) * 800 + size_t(x)] & 0xffffff);
            XDestroyImage(shot);
            return differ == 0;
        },
        std::chrono::seconds(30));
    XCloseDisplay(dpy);
    EXPECT_EQ(differ, 0) << "pixels differing between the window and the headless picture";
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the program name and the two
    // paths must be left.
    if (argc != 3) {
        std::fprintf(stderr, "usage: framework_xvfb_smoke DEMO_BINARY THEME_TREE\n");
        return 2;
    }
    g_demo = argv[1];
    g_tree = argv[2];
    return RUN_ALL_TESTS();
}
