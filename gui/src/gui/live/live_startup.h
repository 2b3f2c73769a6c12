// The live view's start-up: until the system controller is built in, the
// live screen takes the recorder and display time-out events itself.
#pragma once

// Subscribes the live screen ("LiveCtrl" in the registry) to the
// "ZIVUDURUREVEDE.RECORDER" and ".TIMEOUT" events; once per process.
void live_take_core_events();
