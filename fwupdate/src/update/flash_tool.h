// The board's flashing tool, run once per image with its argument vector:
//   /bin/pxl7740_fwup -f /mnt/SD0/IMAGE -t TARGET
// An image counts as flashed only when the tool exits with status 0.
#pragma once

#include <sys/types.h>

#include "update/update_files.h"

extern const char *const FLASH_TOOL_PATH;  // "/bin/pxl7740_fwup"

// The tool's result: its exit status, 128 + the signal that ended it, or
// FLASH_NOT_STARTED.
constexpr int FLASH_NOT_STARTED = -1;

class FlashTool {
public:
    virtual ~FlashTool() = default;
    virtual int flash(const UpdateImage &image) = 0;
};

class BoardFlashTool : public FlashTool {
public:
    int flash(const UpdateImage &image) override;
};

// For the fatal path, which must never reset the board in the middle of
// an image: no image starts from now on, and an image being flashed is
// waited for, also when the thread that started it can no longer run.
void close_flashing();
