// The run configuration file.
#include "core/xml.h"
#include "runtime.h"

#include <sstream>

namespace {

// Fills a RunConfig from an XML file, with one reader for each of the graphics, input and system
// elements. The readers throw XmlError on anything unknown or malformed, and loadRunConfig() turns
// that into a message and false. Values go straight into the caller's object, so a failed load can
// leave it partly changed; mmsInit() therefore loads into a local copy.
void readGraphics(const XmlFile &f, xmlNodePtr n, RunConfig &cfg)
{
    XmlAttrs a = xmlAttributes(n);
    xmlCheckAttrs(f, n, a, {"backend", "width", "height", "colorkey", "fbdev", "font"});
    if (a.count("backend")) {
        cfg.backend = a["backend"];
        // A back end registered under a further name must be added here before a file can select
        // it.
        if (cfg.backend != "device" && cfg.backend != "sdl" && cfg.backend != "headless")
            throw XmlError(f.where(n) + "backend must be device, sdl or headless");
    }
    if (a.count("width"))
        cfg.width = parseInt("width", a["width"]);
    if (a.count("height"))
        cfg.height = parseInt("height", a["height"]);
    // Tests the resulting size, so a value already in cfg takes part when its attribute is absent.
    if (cfg.width < 1 || cfg.height < 1 || cfg.width > 4096 || cfg.height > 4096)
        throw XmlError(f.where(n) + "implausible screen size");
    if (a.count("colorkey"))
        cfg.colorKey = parseColor("colorkey", a["colorkey"]);
    if (a.count("fbdev"))
        cfg.fbdev = a["fbdev"];
    if (a.count("font"))
        cfg.font = a["font"];
}

void readInput(const XmlFile &f, xmlNodePtr n, RunConfig &cfg)
{
    XmlAttrs a = xmlAttributes(n);
    xmlCheckAttrs(f, n, a, {"devices"});
    // A missing attribute reads as an empty string and adds nothing. Empty parts are skipped, so
    // "a,,b" gives a and b, but blanks around a name are kept.
    std::istringstream in(a["devices"]);
    for (std::string dev; std::getline(in, dev, ',');)
        if (!dev.empty())
            cfg.inputDevices.push_back(dev);
}

void readSystem(const XmlFile &f, xmlNodePtr n, RunConfig &cfg)
{
    XmlAttrs a = xmlAttributes(n);
    xmlCheckAttrs(f, n, a, {"shutdown", "shutdowncmd", "controlsocket"});
    if (a.count("shutdown"))
        cfg.shutdown = parseBool("shutdown", a["shutdown"]);
    // Unlike shutdown above, these two are assigned even when absent, which clears them.
    // startControlServer() reads an empty socket as none wanted.
    cfg.shutdowncmd = a["shutdowncmd"];
    cfg.controlSocket = a["controlsocket"];
}

}  // namespace

bool loadRunConfig(const std::string &path, RunConfig &cfg, std::string &error)
{
    try {
        XmlFile f(path);
        xmlNodePtr root = f.root();
        if (xmlName(root) != "mmsrc")
            throw XmlError(f.where(root) + "root element must be <mmsrc>");
        xmlCheckAttrs(f, root, xmlAttributes(root), {});
        for (xmlNodePtr n : xmlChildren(f, root)) {
            std::string name = xmlName(n);
            if (name == "graphics")
                readGraphics(f, n, cfg);
            else if (name == "input")
                readInput(f, n, cfg);
            else if (name == "system")
                readSystem(f, n, cfg);
            else
                throw XmlError(f.where(n) + "unknown element <" + name + ">");
        }
    } catch (const XmlError &e) {
        error = e.what();
        return false;
    }
    return true;
}
