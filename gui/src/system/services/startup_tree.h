// The controllers are created once at start-up, in a fixed order.  Each
// controller's own source registers the step that creates it; start-up
// runs the registered steps in order and says which are not built in.
#pragma once

#include "utils/registration.h"

enum class StartStage {
    FrontSensor,    // the front camera sensor's start value
    SensorDevelop,  // the sensor's development register file, when the card has one
    SystemCtrl,     // the system controller and its initialize step
    LiveScreen,     // the live view
    ModeCtrl,       // the mode controller
    ShowLive,       // the live view shown
    BootSequence,   // camera set-up, the recorder started, the handshake
    FactoryScreen,  // the factory test screen (factory road only)
    Count,
};

using StartStep = void (*)();

// Registers the step of a stage; false when the stage already has one.
bool register_start_step(StartStage stage, const char *name, StartStep step);
bool has_start_step(StartStage stage);
// Runs the stage's step; false (after a trace line) when none is built in.
bool run_start_step(StartStage stage);
// Forgets every registration (tests).
void clear_start_steps();

// Registration from a controller's source file:
//   DASHUI_START_STEP(StartStage::LiveScreen, "LiveCtrl", [] { new LiveCtrl(); });
#define DASHUI_START_STEP(stage, name, step) \
    DASHUI_REGISTRATION(dashui_start_step_) = register_start_step(stage, name, step)
