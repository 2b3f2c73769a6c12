// Flashing the update: every image is checked on the card first, then the
// images go to the tool in their order, stopping at the first one that
// does not flash.
#pragma once

#include <string>

#include "update/flash_tool.h"
#include "update/update_files.h"

enum class FlashFailure { None, ImageMissing, ImageEmpty, ToolNotStarted, ToolFailed };

struct FlashOutcome {
    FlashFailure failure = FlashFailure::None;
    const UpdateImage *image = nullptr;  // the image that failed
    int status = 0;                      // the tool's result for it

    bool ok() const { return failure == FlashFailure::None; }
    // The update log's line: "Update Complete " or "Update Failed ..."
    // with the image and the reason, then "\r\n".
    std::string logLine() const;
};

FlashOutcome flash_update_images(FlashTool &tool);
