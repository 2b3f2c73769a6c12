// Loads dialog files (see framework/doc/xml-schema.md).  The manager owns
// the windows it loads; deleting a window it loaded is allowed too.
#pragma once

#include <memory>
#include <string>
#include <vector>

class MMSWindow;
class MMSTheme;

class MMSDialogManager {
public:
    explicit MMSDialogManager(bool leave_window = false);
    ~MMSDialogManager();
    MMSDialogManager(const MMSDialogManager &) = delete;
    MMSDialogManager &operator=(const MMSDialogManager &) = delete;

    // Loads a root or popup window dialog and makes it this manager's root
    // window.  Throws MMSDialogManagerError on a missing or invalid file.
    MMSWindow *loadDialog(const std::string &filename, MMSTheme *theme = nullptr);
    // Loads a child window dialog into the root window.  Throws
    // MMSDialogManagerError on a bad file or when no root window is loaded.
    MMSWindow *loadChildDialog(const std::string &filename, MMSTheme *theme = nullptr);
    MMSWindow *getWindow() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
