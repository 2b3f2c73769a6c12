// Demo screen for the framework: one toggle button handled the way the GUI
// programs handle their buttons (hit test in the input slot, the action on
// a one-shot timer thread).  Run in its theme tree; env MMS_BACKEND picks
// the back end and MMS_CONTROL_SOCKET enables remote control.
#include "mms/mms.h"

#include <unistd.h>

#include <cstdio>

namespace {

class DemoCtrl : public sigc::trackable {
public:
    bool init()
    {
        try {
            window_ = dialogs_.loadDialog("share/script/demo.xml");
        } catch (const MMSError &e) {
            std::fprintf(stderr, "(%s) loading XML Error: %s\n", "share/script/demo.xml", e.what());
            return false;
        }
        toggle_ = window_->findWidget("toggle");
        state_ = dynamic_cast<MMSLabelWidget *>(window_->findWidget("state"));
        auto *menu = dynamic_cast<MMSMenuWidget *>(window_->findWidget("items"));
        if (!toggle_ || !state_ || !menu)
            return false;
        for (const char *text : {"first", "second", "third"})
            static_cast<MMSLabelWidget *>(menu->newItem()->findWidget("text"))->setText(text);
        window_->onBeforeHandleInput.connect(sigc::mem_fun(*this, &DemoCtrl::onInput));
        timer_.timeOut.connect(sigc::mem_fun(*this, &DemoCtrl::runClick));
        window_->show();
        window_->waitUntilShown();
        return true;
    }

private:
    bool inside(int x, int y) { return toggle_->getGeometry().contains(x, y); }

    bool onInput(MMSWindow *, MMSInputEvent *e)
    {
        if (e->type == MMSINPUTEVENTTYPE_BUTTONPRESS && inside(e->posx, e->posy)) {
            toggle_->setPressed(true);
        } else if (e->type == MMSINPUTEVENTTYPE_BUTTONRELEASE) {
            if (toggle_->isPressed() && inside(e->posx, e->posy) && !timer_.isRunning())
                timer_.start(1);
            else
                toggle_->setPressed(on_);
        }
        return true;
    }

    void runClick()
    {
        on_ = !on_;
        toggle_->setPressed(on_);
        state_->setText(on_ ? "ON" : "OFF");
    }

    MMSDialogManager dialogs_;
    MMSWindow *window_ = nullptr;
    MMSWidget *toggle_ = nullptr;
    MMSLabelWidget *state_ = nullptr;
    MMSTimer timer_{true};
    bool on_ = false;
};

}  // namespace

int main(int argc, char **argv)
{
    if (!mmsInit(MMSINIT_WINDOWMANAGER | MMSINIT_EVENTS | MMSINIT_GRAPHICS | MMSINIT_INPUTS |
                     MMSINIT_THEMEMANAGER | MMSINIT_WINDOWS | MMSINIT_SILENT,
                 argc, argv, "./etc/diskorc_arm.xml", "mms_demo", "demo"))
        return 1;
    static DemoCtrl demo;  // lives as long as the framework's threads
    if (!demo.init())
        return 1;
    for (;;)
        pause();
}
