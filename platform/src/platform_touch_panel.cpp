/*
 * Finds the touch panel table registered under the current platform's name; a second table with
 * the same name is refused.
 */
#include "platform/platform_touch_panel.h"

#include "platform/platform.h"
#include "platform_rows.h"

namespace {

platform_rows<platform_touch_panel_ops, &platform_touch_panel_ops::backend> rows;

}  // namespace

const platform_touch_panel_ops *plat_touch_panel(void) { return rows.find(platform_current()->name); }

int platform_touch_panel_register(const platform_touch_panel_ops *ops) { return rows.add(ops); }
