// A settings screen's question before an action that cannot be undone:
// SysStatus::menuBusy holds the core's ACC handling off while it is up.
#pragma once

class MsgBox;

constexpr int SETTINGS_CONFIRM_SECONDS = 30;

// Shows the confirm popup and waits for it to close; true only when the
// popup was shown and answered with its confirm button (a popup the
// service refused is no answer).  SysStatus::menuBusy stays 1.
bool settings_confirmed(bool (MsgBox::*prompt)(int seconds));
