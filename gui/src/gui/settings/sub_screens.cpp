/*
 * Keeps one list of child-screen makers, appended to as sources register and searched by parent
 * name when a settings screen asks; names are compared as text, not by pointer.
 */
#include "gui/settings/sub_screens.h"

namespace {

// Filled during static initialisation, so made on first use.
std::vector<SubScreen> &registry()
{
    static std::vector<SubScreen> screens;
    return screens;
}

}  // namespace

bool register_sub_screen(const SubScreen &screen)
{
    registry().push_back(screen);
    return true;
}

std::vector<SubScreen> sub_screens_of(const std::string &parent)
{
    std::vector<SubScreen> out;
    for (const SubScreen &screen : registry())
        if (parent == screen.parent)
            out.push_back(screen);
    return out;
}
