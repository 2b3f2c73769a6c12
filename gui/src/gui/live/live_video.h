// The video under the live view where no panel composes it (the desktop
// window, screenshots): the platform's LCD picture, when it has one, is
// the framework's video source under the colour key.  On the device there
// is none and the display hardware shows the video itself.
#pragma once

void live_connect_video();
