// Private state of a widget, shared by the widget sources and the
// compositor.  Guarded by the graphics lock.
#pragma once

#include "gfx/surface.h"
#include "mms/mmswidget.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct MMSWidget::Impl {
    MMSFBRectangle rect;  // relative to the parent widget (the window for top widgets)
    MMSWidget *parent = nullptr;
    std::vector<std::unique_ptr<MMSWidget>> children;
    bool visible = true;
    bool pressed = false;
    bool selected = false;
    std::array<std::string, 4> names;
    std::array<std::shared_ptr<MMSImage>, 4> images;
    MMSFBColor bgColor;
    std::string data;
};

// Index of the image slot the state shows: the exact slot when set, else
// the normal one.
int stateSlot(bool selected, bool pressed, const std::array<std::string, 4> &names);

// First widget of that name in the list or below it (depth first).
MMSWidget *findInWidgets(const std::vector<std::unique_ptr<MMSWidget>> &widgets, const std::string &name);

// Draws a widget and its children; origin is the window's screen position.
void drawWidget(Surface &s, MMSWidget &w, int originX, int originY, const MMSFBRectangle &clip);
