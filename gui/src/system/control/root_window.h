// The root window every screen loads into, with the theme and the
// translator's language the program's screens are drawn in.
#pragma once

// Loads "share/script/main.xml" as the root window, sets the theme "Korea"
// and target language 1 and gives the root window a static z-order;
// false (after an error line) when the window cannot be loaded.
bool open_root_window();
