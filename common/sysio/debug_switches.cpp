/*
 * Parses an XML file and calls set for the named func elements inside function elements called
 * active, which are looked for only among the root's direct children. A file that does not exist
 * is passed over silently, one that cannot be parsed gets an error line. The callbacks run during
 * the walk, and the two texts they receive are valid only until they return.
 */
#include "sysio/debug_switches.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "sysio/console.h"
#include "sysio/file_io.h"

namespace {

bool is_element(const xmlNode *node, const char *name)
{
    // Child lists also hold text and comment nodes, so the type is tested before the name.
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

// The attribute's text; false when the element has no such attribute.
bool attribute(xmlNode *node, const char *name, std::string &text)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return false;
    text = reinterpret_cast<const char *>(value);
    // xmlGetProp returns an allocated copy that the caller has to free.
    xmlFree(value);
    return true;
}

bool is_active_function(xmlNode *node)
{
    std::string name;
    return is_element(node, "function") && attribute(node, "name", name) && name == "active";
}

void apply_functions(xmlNode *function, const std::function<void(const char *, const char *)> &set)
{
    for (xmlNode *func = function->children; func; func = func->next) {
        std::string name, enable;
        if (!is_element(func, "func") || !attribute(func, "name", name))
            continue;
        // A func without enable is still reported, with an empty text.
        attribute(func, "enable", enable);
        set(name.c_str(), enable.c_str());
    }
}

}  // namespace

void read_debug_switches(const char *path, ActiveFunctions which,
                         const std::function<void(const char *name, const char *enable)> &set)
{
    if (!file_exists(path))
        return;
    LIBXML_TEST_VERSION
    std::string host = host_path(path);
    // libxml opens the file itself, so it gets the name from host_path().
    xmlDoc *doc =
        xmlReadFile(host.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        ERROR_LINE("Could not parse file: %s", path);
        return;
    }
    xmlNode *root = xmlDocGetRootElement(doc);
    if (root && !is_element(root, "debug"))
        ERROR_LINE("invalid mapfile %s", path);
    for (xmlNode *node = root ? root->children : nullptr; node; node = node->next) {
        if (!is_active_function(node))
            continue;
        apply_functions(node, set);
        // First ends the walk even when that function element held no func.
        if (which == ActiveFunctions::First)
            break;
    }
    xmlFreeDoc(doc);
}
