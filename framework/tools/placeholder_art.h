// Placeholder art for theme trees: plain images a person can read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fill colour of a button's normal look: the state it stands for.
enum class Tone { Blue, Green, Red, Grey };
// False when the name is none of blue, green, red, grey.
bool toneByName(const std::string &name, Tone &tone);

// Writes NAME_n.png, NAME_p.png and NAME_d.png (normal, pressed, disabled
// looks) of w x h pixels showing label (default: the file's name); the
// normal look is filled with the tone, the pressed one is amber.
bool makeButtonImages(const std::string &base, int w, int h, Tone tone, const std::string &label,
                      std::string &error);
// The same three looks without a word, for a button whose widget shows
// its own text over it.
bool makeFieldImages(const std::string &base, int w, int h, Tone tone, std::string &error);
// Writes one image showing label (default: its name).
bool makeIcon(const std::string &path, int w, int h, const std::string &label, std::string &error);

// A caption of a panel: its words, left-aligned from (x, y).
struct Caption {
    int x = 0;
    int y = 0;
    std::string text;
};
// Writes a plate for widgets drawn over it: no word in its middle, only the
// captions at their places (none: a plain plate under a widget's own text).
bool makePanel(const std::string &path, int w, int h, const std::vector<Caption> &captions,
               std::string &error);
