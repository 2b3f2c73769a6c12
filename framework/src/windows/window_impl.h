// Private state of a window; guarded by the graphics lock.
#pragma once

#include "gfx/surface.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "runtime.h"

#include <memory>
#include <string>
#include <vector>

struct MMSWindow::Impl {
    MMSFBRectangle rect;  // relative to the parent window
    std::string widthText;
    bool shown = false;
    bool hiding = false;
    bool staticZ = false;
    bool modal = false;
    bool focusable = true;
    unsigned char opacity = 255;
    MMSFBColor bgColor;
    std::string bgName;
    std::shared_ptr<MMSImage> bgImage;
    std::vector<std::unique_ptr<MMSWidget>> widgets;
    std::vector<MMSWindow *> children;        // bottom first
    std::unique_ptr<MMSImageManager> images;  // root windows only
    std::shared_ptr<WindowLife> life = std::make_shared<WindowLife>();
};

// Draws a shown window with its children.
void drawWindow(Surface &s, MMSWindow &w, int parentX, int parentY);
// Adds a widget at the top level of a window (dialog loading).
MMSWidget *addWindowWidget(MMSWindow &w, std::unique_ptr<MMSWidget> widget);
