// Strict XML helpers on libxml2.
#include "core/xml.h"

#include <libxml/parser.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

// Loads a document with libxml2 and hands out its nodes, names and attributes, throwing XmlError
// for whatever the strict format does not allow. An XmlFile owns the tree, so node pointers are
// valid only while it lives; names and attribute maps are copies. The value parsers work on plain
// strings and know the attribute's name but not its place in the file.
XmlFile::XmlFile(const std::string &path) : path_(path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw XmlError(path + ": file not found");
    // Bars network access and keeps libxml2 from printing; the error is fetched below and put into
    // the exception instead.
    doc_ = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc_) {
        const xmlError *e = xmlGetLastError();
        std::string msg = e && e->message ? e->message : "parse error";
        // libxml2 ends its messages with a newline, which would break up the caller's one-line
        // report.
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        throw XmlError(path + ":" + std::to_string(e ? e->line : 0) + ": " + msg);
    }
    if (!xmlDocGetRootElement(doc_)) {
        // The destructor does not run when a constructor throws, so the tree is freed here.
        xmlFreeDoc(doc_);
        doc_ = nullptr;
        throw XmlError(path + ": no root element");
    }
}

XmlFile::~XmlFile()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

xmlNodePtr XmlFile::root() const { return xmlDocGetRootElement(doc_); }

std::string XmlFile::where(xmlNodePtr node) const
{
    return path_ + ":" + std::to_string(xmlGetLineNo(node)) + ": ";
}

std::string xmlName(xmlNodePtr node) { return reinterpret_cast<const char *>(node->name); }

XmlAttrs xmlAttributes(xmlNodePtr node)
{
    XmlAttrs out;
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
        // Joins the text and entity pieces of the value into a new string that must be released
        // with xmlFree. It can be null for an empty value, which is stored as "".
        xmlChar *v = xmlNodeListGetString(node->doc, a->children, 1);
        out[reinterpret_cast<const char *>(a->name)] = v ? reinterpret_cast<const char *>(v) : "";
        xmlFree(v);
    }
    return out;
}

std::vector<xmlNodePtr> xmlChildren(const XmlFile &file, xmlNodePtr node)
{
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = node->children; c; c = c->next) {
        // Comments and blank text between elements are passed over.
        if (c->type == XML_ELEMENT_NODE) {
            out.push_back(c);
        } else if (c->type == XML_TEXT_NODE && !xmlIsBlankNode(c)) {
            throw XmlError(file.where(c) + "unexpected text in <" + xmlName(node) + ">");
        }
    }
    return out;
}

void xmlCheckAttrs(const XmlFile &file, xmlNodePtr node, const XmlAttrs &attrs,
                   const std::set<std::string> &allowed)
{
    // The map may hold merged theme defaults as well as the node's own attributes, and those are
    // checked too.
    for (const auto &[k, v] : attrs)
        if (!allowed.count(k))
            throw XmlError(file.where(node) + "unknown attribute '" + k + "' on <" + xmlName(node) + ">");
}

int parseInt(const std::string &attr, const std::string &value)
{
    std::string v = value;
    // "12px" becomes "12". A bare "px" is left as it is and fails below as a number.
    if (v.size() > 2 && v.compare(v.size() - 2, 2, "px") == 0)
        v.resize(v.size() - 2);
    char *end = nullptr;
    // strtol does not reset errno on success, so an older value would look like an overflow.
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    // The end pointer rejects trailing text such as "12abc", and the range keeps the cast to int
    // exact.
    if (v.empty() || *end != '\0' || errno != 0 || n < -100000 || n > 100000)
        throw XmlError("bad number '" + value + "' for " + attr);
    return int(n);
}

bool parseBool(const std::string &attr, const std::string &value)
{
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    throw XmlError("bad boolean '" + value + "' for " + attr + " (true or false)");
}

MMSFBColor parseColor(const std::string &attr, const std::string &value)
{
    bool ok = value.size() == 7 || value.size() == 9;
    // The length is tested first, so value[0] exists here; the search starts after the '#'.
    ok = ok && value[0] == '#' && value.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!ok)
        throw XmlError("bad colour '" + value + "' for " + attr + " (#rrggbb or #rrggbbaa)");
    auto byte = [&](size_t i) { return uint8_t(std::strtoul(value.substr(i, 2).c_str(), nullptr, 16)); };
    // "#ff8000" gives 255, 128, 0 and full alpha 255; "#ff800080" gives the same colour with alpha
    // 128.
    return {byte(1), byte(3), byte(5), value.size() == 9 ? byte(7) : uint8_t(255)};
}
