// mms_placeholders LIST...: makes placeholder images for a theme tree.  Each
// line of a LIST is one of
//   button PATH_BASE W H [TONE] [LABEL] -> PATH_BASE_n.png, _p.png, _d.png
//   field PATH_BASE W H [TONE]          -> the three looks without a word,
//                                          under a widget's own text
//   icon PATH.png W H [LABEL]           -> one image showing LABEL
//   panel PATH.png W H [X Y TEXT]|...   -> a plate under other widgets with
//                                          only its captions, left-aligned
//                                          from (X, Y); none: a plain plate
//   tone PATH MS HZ                     -> a raw S16_LE 22050 Hz clip of a sine
// TONE (blue, green, red, grey; blue when absent) fills the normal
// look; LABEL defaults to the file's name.
// Blank lines and lines starting with '#' are skipped.  Missing folders are
// made, so each screen's list can bring its own.
#include "tools/placeholder_art.h"
#include "tools/placeholder_sound.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// An optional tone word at the stream's position; the stream is left at
// the label when the word is none.
Tone readTone(std::istringstream &ls)
{
    Tone tone = Tone::Blue;
    std::streampos at = ls.tellg();
    std::string word;
    if (ls >> word && !toneByName(word, tone)) {
        ls.clear();
        ls.seekg(at);
    }
    return tone;
}

// The captions of a panel line: "X Y TEXT" items between '|'.
bool readCaptions(std::istringstream &ls, std::vector<Caption> &captions, std::string &error)
{
    std::string rest;
    std::getline(ls >> std::ws, rest);
    std::istringstream items(rest);
    for (std::string item; std::getline(items, item, '|');) {
        std::istringstream is(item);
        Caption c;
        if (!(is >> c.x >> c.y) || !std::getline(is >> std::ws, c.text) || c.text.empty()) {
            error = "expected X Y TEXT in '" + item + "'";
            return false;
        }
        captions.push_back(c);
    }
    return true;
}

// Makes the art of one list; the number of bad lines, -1 when unreadable.
int makeList(const char *file)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "mms_placeholders: cannot read %s\n", file);
        return -1;
    }
    int lineNo = 0, bad = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        std::istringstream ls(line);
        std::string kind, path, label;
        int w = 0, h = 0;
        if (!(ls >> kind) || kind[0] == '#')
            continue;
        std::string error;
        bool ok = false;
        std::error_code madeFolder;
        if (!(ls >> path >> w >> h))
            error = "expected KIND PATH W H";
        else if (std::filesystem::create_directories(std::filesystem::path(path).parent_path(), madeFolder),
                 madeFolder)
            error = "cannot make the folder of " + path + ": " + madeFolder.message();
        else if (kind == "button") {
            Tone tone = readTone(ls);
            std::getline(ls >> std::ws, label);
            ok = makeButtonImages(path, w, h, tone, label, error);
        } else if (kind == "field")
            ok = makeFieldImages(path, w, h, readTone(ls), error);
        else if (kind == "tone")
            ok = makeTone(path, w, h, error);
        else if (kind == "panel") {
            std::vector<Caption> captions;
            ok = readCaptions(ls, captions, error) && makePanel(path, w, h, captions, error);
        } else if (kind == "icon")
            ok = (std::getline(ls >> std::ws, label), makeIcon(path, w, h, label, error));
        else
            error = "unknown kind '" + kind + "'";
        if (!ok) {
            std::fprintf(stderr, "%s:%d: %s\n", file, lineNo, error.c_str());
            ++bad;
        }
    }
    return bad;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mms_placeholders LIST...\n");
        return 2;
    }
    int bad = 0;
    for (int i = 1; i < argc; ++i) {
        const int listBad = makeList(argv[i]);
        if (listBad < 0)
            return 2;
        bad += listBad;
    }
    return bad ? 1 : 0;
}
