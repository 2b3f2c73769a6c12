// Fixture of the screen tests: a device root and key offset of their own,
// the queue client set up (commands are read back off the queue), and the
// framework running headless on the theme tree with the root window shown.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui_test_support.h"

namespace screentest {

class ScreenTest : public guitest::DeviceRoot {
protected:
    void SetUp() override;
    void TearDown() override;
    // {id, value} of every command sent to the recorder since the last call.
    std::vector<std::pair<int, int>> sentToRecorder();
};

// True once pred holds, polling for at most ms.
bool eventually(const std::function<bool()> &pred, int ms = 20000);
// The JSON object of the first widget of that name in the scene dump,
// without its children; "" when absent.
std::string widgetJson(const std::string &scene, const std::string &name);

}  // namespace screentest
