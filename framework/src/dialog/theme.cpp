// Themes and the translator.
#include "core/xml.h"
#include "mms/mmserror.h"
#include "mms/mmstheme.h"

#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace {

// Every attribute a dialog element may take; a theme class may preset any.
const std::set<std::string> kClassAttrs = {
    "name",         "x",          "y",         "w",          "h",
    "visible",      "bgcolor",    "bgimage",   "selbgimage", "bgimage_p",
    "selbgimage_p", "data",       "text",      "fontsize",   "color",
    "align",        "image",      "selimage",  "image_p",    "selimage_p",
    "itemwidth",    "itemheight", "direction", "modal",      "staticzorder",
    "focusable",    "opacity",    "duration"};

}  // namespace

// Returns null for an unknown class. The pointer leads into this theme's own map, so it is good
// only while the theme lives, and a later setClass() for the same name changes the attributes
// behind it.
const std::map<std::string, std::string> *MMSTheme::getClass(const std::string &name) const
{
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

// A second class of the same name replaces the first as a whole; their attributes are not merged.
void MMSTheme::setClass(const std::string &name, std::map<std::string, std::string> attrs)
{
    classes_[name] = std::move(attrs);
}

// Reads the file into a fresh theme without installing it, which is left to setTheme(). A wrong
// root, a foreign element or a nameless class ends the load with an exception, so a half-filled
// theme is not returned.
std::shared_ptr<MMSTheme> MMSThemeManager::loadTheme(const std::string &name, const std::string &path)
{
    try {
        XmlFile f(path);
        xmlNodePtr root = f.root();
        if (xmlName(root) != "theme")
            throw XmlError(f.where(root) + "root element must be <theme>");
        xmlCheckAttrs(f, root, xmlAttributes(root), {"name"});
        auto theme = std::make_shared<MMSTheme>(name);
        for (xmlNodePtr n : xmlChildren(f, root)) {
            if (xmlName(n) != "class")
                throw XmlError(f.where(n) + "unknown element <" + xmlName(n) + ">");
            XmlAttrs a = xmlAttributes(n);
            xmlCheckAttrs(f, n, a, kClassAttrs);
            std::string cls = a["name"];
            if (cls.empty())
                throw XmlError(f.where(n) + "a <class> needs a name");
            // The name becomes the lookup key and must not stay among the presets: a class with
            // name "title" and w "80" is stored under title with w alone.
            a.erase("name");
            theme->setClass(cls, a);
        }
        return theme;
    } catch (const XmlError &e) {
        throw MMSThemeManagerError(e.what());
    }
}

void MMSThemeManager::setTheme(const std::string &name)
{
    // Load before taking the lock: if this throws, the old theme stays in place, and getTheme() in
    // other threads need not wait for the parsing.
    auto theme = loadTheme(name, "share/themes/" + name + "/theme.xml");
    std::lock_guard<std::mutex> lk(mutex_);
    theme_ = theme;
}

// The caller shares ownership, so its theme stays valid even when setTheme() installs another one
// meanwhile.
std::shared_ptr<const MMSTheme> MMSThemeManager::getTheme() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return theme_;
}

void MMSTranslator::setTargetLang(int lang)
{
    std::map<std::string, std::string> texts;
    std::string path = "share/language/" + std::to_string(lang) + ".xml";
    struct stat st;
    // A missing file is not an error: language 3 without share/language/3.xml just gets an empty
    // table, and translate() returns its input.
    if (stat(path.c_str(), &st) == 0) {
        try {
            XmlFile f(path);
            if (xmlName(f.root()) != "language")
                throw XmlError(f.where(f.root()) + "root element must be <language>");
            xmlCheckAttrs(f, f.root(), xmlAttributes(f.root()), {});
            for (xmlNodePtr n : xmlChildren(f, f.root())) {
                if (xmlName(n) != "text")
                    throw XmlError(f.where(n) + "unknown element <" + xmlName(n) + ">");
                XmlAttrs a = xmlAttributes(n);
                xmlCheckAttrs(f, n, a, {"key", "value"});
                texts[a["key"]] = a["value"];
            }
        } catch (const XmlError &e) {
            std::fprintf(stderr, "MMSTranslator: %s; texts stay untranslated\n", e.what());
            // Drop the entries read before the error, or the program would show a mix of
            // translated and untranslated texts.
            texts.clear();
        }
    }
    // Language and table change under one lock, so readers do not meet the new number with the old
    // texts.
    std::lock_guard<std::mutex> lk(mutex_);
    lang_ = lang;
    texts_ = std::move(texts);
}

int MMSTranslator::getTargetLang() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return lang_;
}

std::string MMSTranslator::translate(const std::string &text) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = texts_.find(text);
    return it == texts_.end() ? text : it->second;
}
