// Strict XML reading for dialogs, themes, languages and the run
// configuration: every element and attribute must be known.
#pragma once

#include "mms/mmsfbbase.h"

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using XmlAttrs = std::map<std::string, std::string>;

class XmlFile {
public:
    // Throws XmlError when the file is missing or not well-formed.
    explicit XmlFile(const std::string &path);
    ~XmlFile();
    XmlFile(const XmlFile &) = delete;
    XmlFile &operator=(const XmlFile &) = delete;
    xmlNodePtr root() const;
    const std::string &path() const { return path_; }
    // "path:line: " for messages about a node.
    std::string where(xmlNodePtr node) const;

private:
    std::string path_;
    xmlDocPtr doc_ = nullptr;
};

std::string xmlName(xmlNodePtr node);
XmlAttrs xmlAttributes(xmlNodePtr node);
// Element children only; text other than blanks is an error.
std::vector<xmlNodePtr> xmlChildren(const XmlFile &file, xmlNodePtr node);
void xmlCheckAttrs(const XmlFile &file, xmlNodePtr node, const XmlAttrs &attrs,
                   const std::set<std::string> &allowed);

// Value parsers; throw XmlError naming the attribute.
int parseInt(const std::string &attr, const std::string &value);  // "12" or "12px"
bool parseBool(const std::string &attr, const std::string &value);
MMSFBColor parseColor(const std::string &attr, const std::string &value);  // #rrggbb[aa]
