// Builds windows from dialog files.
#pragma once

#include <string>

class MMSWindow;
class MMSTheme;

enum class DialogKind { Root, Child };

// Builds the window of a dialog file; parent is the root window for child
// dialogs.  Throws MMSDialogManagerError.
MMSWindow *parseDialog(const std::string &path, DialogKind kind, MMSWindow *parent, const MMSTheme *theme);
