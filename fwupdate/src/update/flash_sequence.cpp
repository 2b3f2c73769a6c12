/*
 * Makes two passes over UPDATE_IMAGES: the first only looks at the card, the second hands the
 * images to the tool, so a missing or empty image is found before any target is written. Either
 * pass returns at its first bad image, and logLine turns that outcome into the log's text.
 */
#include "update/flash_sequence.h"

#include <cstdio>

#include "sysio/console.h"

std::string FlashOutcome::logLine() const
{
    // image is null after a complete update, so this return must come before image->file is read
    // below.
    if (ok())
        return "Update Complete \r\n";
    char reason[64];
    if (failure == FlashFailure::ImageMissing)
        snprintf(reason, sizeof reason, "image missing");
    else if (failure == FlashFailure::ImageEmpty)
        snprintf(reason, sizeof reason, "image empty");
    else if (failure == FlashFailure::ToolNotStarted)
        snprintf(reason, sizeof reason, "flashing tool not started");
    else
        snprintf(reason, sizeof reason, "status %d", status);
    char line[160];
    snprintf(line, sizeof line, "Update Failed %s -t %s: %s \r\n", image->file, image->target, reason);
    return line;
}

FlashOutcome flash_update_images(FlashTool &tool)
{
    for (const UpdateImage &image : UPDATE_IMAGES) {
        ImageCheck check = check_update_image(image);
        if (check == ImageCheck::Ready)
            continue;
        bool empty = check == ImageCheck::Empty;
        ERROR_LINE("File Error (%s): %s, the update is not flashed", card_file(image.file).c_str(),
                   empty ? "empty" : "missing");
        // The status stays 0 because the tool has not run; logLine takes its reason from the
        // failure instead.
        return {empty ? FlashFailure::ImageEmpty : FlashFailure::ImageMissing, &image, 0};
    }
    for (const UpdateImage &image : UPDATE_IMAGES) {
        int status = tool.flash(image);
        if (status == 0)
            continue;
        // A result of -1 logs as "flashing tool not started", an exit status of 1 as "status 1".
        // Images flashed earlier in this loop stay flashed.
        FlashFailure failure =
            status == FLASH_NOT_STARTED ? FlashFailure::ToolNotStarted : FlashFailure::ToolFailed;
        ERROR_LINE("===================upgrade fail: %s -t %s, status %d", image.file, image.target, status);
        return {failure, &image, status};
    }
    return {};
}
