// The lane departure detector thread on the display mux's 400 x 240 lane
// image: lane finding, the departure warning above the speed gate and the
// lane record published for the GUI's calibration screen.
#pragma once

// Starts t_lanefind_check; 0, or -1 after its error line (the recorder runs
// on without lane detection).
int init_lanefind(void);
