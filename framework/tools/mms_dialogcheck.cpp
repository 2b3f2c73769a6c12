// mms_dialogcheck LIST...: run in a theme tree (the folder holding share/).
// Loads every dialog under share/script headless, then checks the names in
// each LIST, one requirement per line:
//   dialog FILE NAME...           the dialog has widgets of these names
//   template FILE MENU NAME...    items of MENU in FILE hold these widgets
//   image FILE...                 readable PNG files
//   button BASE...                BASE_n.png, BASE_p.png and BASE_d.png
// Exit status 0 when everything loads and every name is found.
#include "dialog/dialogparser.h"
#include "gfx/surface.h"
#include "mms/mms.h"
#include "windows/window_impl.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps the loaded dialogs by path, with two running counts. loadAll() has to run before line(),
// which only looks dialogs up and loads none itself. Problems are printed and counted by error()
// rather than ending the run, so one pass reports them together.
struct Checker {
    MMSRootWindow host{"dialogcheck"};  // parent for child dialogs
    std::map<std::string, MMSWindow *> dialogs;
    int errors = 0;
    int names = 0;

    void error(const std::string &msg)
    {
        std::fprintf(stderr, "%s\n", msg.c_str());
        ++errors;
    }

    void loadAll()
    {
        if (!fs::is_directory("share/script")) {
            error("share/script: no such folder");
            return;
        }
        // The iterator's root is part of each path, so the keys look like share/script/main.xml. A
        // LIST must spell FILE the same way, because the map is searched by the exact string.
        for (const auto &e : fs::recursive_directory_iterator("share/script")) {
            if (!e.is_regular_file() || e.path().extension() != ".xml")
                continue;
            std::string path = e.path().string();
            try {
                // The right side of an assignment is evaluated first in C++17, so a load that
                // throws leaves no entry behind and the final dialog count leaves that file out.
                dialogs[path] = load(path);
            } catch (const MMSError &err) {
                error(err.getMessage());
            }
        }
    }

    // A path does not tell root from child, so the root form is tried first. Only the parser's
    // wording shows that the other kind is needed: the phrase searched for here must stay in step
    // with that message. Other errors, and those of the second try, reach loadAll().
    MMSWindow *load(const std::string &path)
    {
        try {
            return parseDialog(path, DialogKind::Root, nullptr, nullptr);
        } catch (const MMSError &e) {
            if (e.getMessage().find("cannot be loaded as a root dialog") == std::string::npos)
                throw;
            return parseDialog(path, DialogKind::Child, &host, nullptr);
        }
    }

    // Looks in the window itself, then depth-first through its child windows; the first match
    // wins. A name that exists only in a child dialog therefore counts as found for the parent.
    MMSWidget *find(MMSWindow *w, const std::string &name)
    {
        if (MMSWidget *found = w->findWidget(name))
            return found;
        for (MMSWindow *c : w->impl().children)
            if (MMSWidget *found = find(c, name))
                return found;
        return nullptr;
    }

    // Null means the error has already been reported, so the caller just stops. A file that failed
    // in loadAll() is reported again for each list line that names it.
    MMSWindow *dialog(const std::string &file, int lineNo)
    {
        auto it = dialogs.find(file);
        if (it == dialogs.end() || !it->second)
            error("line " + std::to_string(lineNo) + ": " + file + ": dialog not loaded");
        return it == dialogs.end() ? nullptr : it->second;
    }

    void image(const std::string &path, int lineNo)
    {
        MMSImage img;
        std::string err;
        // Counted before the load, so the total includes images that fail.
        ++names;
        if (!loadPng(path, img, err))
            error("line " + std::to_string(lineNo) + ": " + err);
    }

    void line(const std::string &text, int lineNo)
    {
        std::istringstream in(text);
        std::string kind, file, name;
        // A blank line fails the extraction, so kind[0] is looked at only when there is a word.
        if (!(in >> kind) || kind[0] == '#')
            return;
        if (kind == "image" || kind == "button") {
            while (in >> file) {
                if (kind == "image")
                    image(file, lineNo);
                // "button a/ok" checks a/ok_n.png, a/ok_p.png and a/ok_d.png and adds three to
                // names; for an image line the loop does nothing.
                for (const char *suffix : {"_n.png", "_p.png", "_d.png"})
                    if (kind == "button")
                        image(file + suffix, lineNo);
            }
            return;
        }
        if ((kind != "dialog" && kind != "template") || !(in >> file)) {
            error("line " + std::to_string(lineNo) + ": expected dialog, template, image or button");
            return;
        }
        MMSWindow *w = dialog(file, lineNo);
        if (!w)
            return;
        MMSWidget *scope = nullptr;
        if (kind == "template") {
            std::string menu;
            in >> menu;
            // The cast gives null both for a missing name and for a widget that is not a menu, so
            // both end in the same error.
            auto *m = dynamic_cast<MMSMenuWidget *>(find(w, menu));
            if (!m) {
                error(file + ": no menu '" + menu + "'");
                return;
            }
            try {
                // Template names are searched in the item returned here, not in the dialog, so a
                // widget elsewhere in the dialog cannot satisfy them.
                scope = m->newItem();
            } catch (const MMSError &err) {
                error(file + ": " + err.getMessage());
                return;
            }
        }
        while (in >> name) {
            ++names;
            if (!(scope ? scope->findWidget(name) : find(w, name)))
                error(file + ": no widget '" + name + "'" + (scope ? " in the item template" : ""));
        }
    }
};

}  // namespace

// Exits with 2 when the check cannot start (usage, unreadable list, failed init) and with 1 when
// it ran and found errors. The lists are opened first, so a bad path ends the run before the
// framework starts.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mms_dialogcheck LIST... (run in the folder holding share/)\n");
        return 2;
    }
    std::vector<std::ifstream> lists;
    for (int i = 1; i < argc; ++i) {
        lists.emplace_back(argv[i]);
        if (!lists.back()) {
            std::fprintf(stderr, "mms_dialogcheck: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    // The process id keeps simultaneous runs from sharing a file. The temporary stream closes at
    // the end of its statement, so the text is on disk before mmsInit() is given the path.
    std::string cfg =
        (fs::temp_directory_path() / ("mms_dialogcheck." + std::to_string(getpid()) + ".xml")).string();
    std::ofstream(cfg) << "<mmsrc><graphics backend=\"headless\"/></mmsrc>\n";
    setenv("MMS_BACKEND", "headless", 1);
    unsetenv("MMS_CONTROL_SOCKET");
    bool up = mmsInit(MMSINIT_WINDOWMANAGER | MMSINIT_GRAPHICS | MMSINIT_SILENT, argc, argv, cfg.c_str());
    fs::remove(cfg);
    if (!up)
        return 2;
    Checker c;
    c.loadAll();
    for (std::ifstream &list : lists) {
        int lineNo = 0;
        for (std::string text; std::getline(list, text);)
            c.line(text, ++lineNo);
    }
    std::printf("%zu dialogs, %d names checked, %d errors\n", c.dialogs.size(), c.names, c.errors);
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers and need not flush stdio, hence the fflush before
    // it.
    std::_Exit(c.errors ? 1 : 0);  // the framework's threads keep running
}
