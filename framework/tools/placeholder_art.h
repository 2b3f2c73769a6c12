// Placeholder art for theme trees: plain images that show their own name.
#pragma once

#include <string>

// Writes NAME_n.png, NAME_p.png and NAME_d.png (normal, pressed, disabled
// looks) of w x h pixels.
bool makeButtonImages(const std::string &base, int w, int h, std::string &error);
// Writes one image showing label.
bool makeIcon(const std::string &path, int w, int h, const std::string &label, std::string &error);
