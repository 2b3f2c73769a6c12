// The calibration screen's bars, arrows, title and looks.
#include <cstdint>

#include "gui/lane_calib/calib_ldws_ctrl.h"
#include "gui/lane_calib/calib_ldws_images.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"

// Does nothing when the bar is already in the wanted state. Otherwise it blocks until the window
// has finished showing or hiding, so the caller can go on with the change complete.
void CalibLdwsCtrl::showSelectBar(bool show)
{
    if (show && !bottomWindow->isShown()) {
        bottomWindow->show();
        bottomWindow->waitUntilShown();
    } else if (!show && bottomWindow->isShown()) {
        bottomWindow->hide(false, false);
        bottomWindow->waitUntilHidden();
    }
}

void CalibLdwsCtrl::showArrowButtons(bool left, bool right, bool up, bool down, bool function)
{
    leftButton->setVisible(left, true);
    rightButton->setVisible(right, true);
    upButton->setVisible(up, true);
    downButton->setVisible(down, true);
    functionButton->setVisible(function, true);
}

void CalibLdwsCtrl::setTitleImage(const char *file) { topWindow->setBgImageName(calib_image(file)); }

void CalibLdwsCtrl::setButtonLook(MMSWidget *widget, const char *normal, const char *pressed)
{
    applyImages(widget, calib_image(normal), calib_image(pressed), true);
}

// Sets the mode and the matching looks together; tyreMode reads the mode back from the function
// button, so no separate field can disagree with it.
void CalibLdwsCtrl::setTyreModeLooks(lane_calib::TyreMode mode)
{
    // The number itself travels in the pointer, with nothing allocated behind it: never
    // dereference or free it. Position is 0, so a null pointer reads back as Position.
    functionButton->setBinData(reinterpret_cast<void *>(intptr_t(mode)));
    if (mode == lane_calib::TyreMode::Width) {
        setButtonLook(functionButton, "width_n.png", "width_p.png");
        // The arrows' pictures follow moveTyrePair: in width mode left widens and right narrows.
        setButtonLook(leftButton, "wide_n.png", "wide_p.png");
        setButtonLook(rightButton, "narrow_n.png", "narrow_p.png");
    } else {
        setButtonLook(functionButton, "pos_n.png", "pos_p.png");
        setButtonLook(leftButton, "left_n.png", "left_p.png");
        setButtonLook(rightButton, "right_n.png", "right_p.png");
    }
}

lane_calib::TyreMode CalibLdwsCtrl::tyreMode() const
{
    return lane_calib::TyreMode(int32_t(reinterpret_cast<intptr_t>(functionButton->getBinData())));
}

// Expects an offset of 0..10, the range the image list covers.
void CalibLdwsCtrl::setTyreImage(MMSWindow *mark, int32_t offset)
{
    mark->setBgImageName(tyre_image(offset));
}
