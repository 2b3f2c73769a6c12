// Test harness for GUI code: drives a running framework through its real
// input path and inspects what it shows.  The same actions are served on
// the control socket (run configuration or env MMS_CONTROL_SOCKET) and by
// the mmsctl client.
#pragma once

#include "mms/mmsinput.h"

#include <map>
#include <string>

namespace mmstest {

// Queues the event of a finger at screen (x, y): what the touch panel
// reports for it (the platform's panel, where it has one) takes the input
// path a touch device's events take.
bool inject(MMSINPUTEVENTTYPE type, int x, int y, int key = 0);
bool tap(int x, int y);
// Sends a named framework event with string data.
void sendEvent(const std::string &heading, const std::map<std::string, std::string> &data);
// Waits until no input is queued or dispatched, no single-shot timer is
// armed, no timer slot runs and the last change is drawn.
bool waitIdle(unsigned int timeoutMs = 20000);
// Waits until every queued input event has been handled (armed timers
// and drawing aside).
bool waitInputHandled(unsigned int timeoutMs = 20000);
// Windows in stacking order with their widgets, as JSON.
std::string sceneJson();
// Writes the panel picture (GUI with the video under the colour key).
bool capturePng(const std::string &path);
// Runs one control-socket command line and returns its reply line.
std::string command(const std::string &line);

}  // namespace mmstest
