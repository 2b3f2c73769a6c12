// The update's files on the card: the marker that starts it, the three
// images in their flashing order, the keep mark and the update log.
#pragma once

#include <ctime>
#include <string>

extern const char *const CARD_ROOT;       // "/mnt/SD0"
extern const char *const UPDATE_MARKER;   // "RZM7_UPDATE.bin"
extern const char *const NODELETE_MARK;   // "NODELETE.cfg"
extern const char *const UPDATE_LOG_DIR;  // "/mnt/SD0/SYSLOG/"

struct UpdateImage {
    const char *file;
    const char *target;  // the flashing tool's -t
};

constexpr int UPDATE_IMAGE_COUNT = 3;
extern const UpdateImage UPDATE_IMAGES[UPDATE_IMAGE_COUNT];

// "/mnt/SD0/NAME".
std::string card_file(const char *name);
bool update_marker_present();
// Whether the image is on the card as a regular file that can be read and
// holds bytes: an empty one flashed over a target leaves nothing to start.
enum class ImageCheck { Ready, Missing, Empty };
ImageCheck check_update_image(const UpdateImage &image);

// Removes the marker and the three images, exactly those four files; the
// count of those that could not be removed (a file already gone counts as
// removed).
int remove_update_files();
// Creates the empty NODELETE.cfg; false after an error line.
bool create_nodelete_mark();

// "/mnt/SD0/SYSLOG/YYYYMMDD_hhmmss.SYSLOG" for the local time.
std::string update_log_path(const tm &local);
// Appends the text and a newline to a new log file of the update, named by
// the board's local time; false, after an error line naming the file,
// when the folder or the file cannot be made.
bool write_update_log(const std::string &text);
