// The debug switches file: <debug><function name="active"><func name=...
// enable="true"/></function></debug>.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "system/environment.h"
#include "utils/console.h"
#include "utils/file_io.h"

namespace {

bool is_element(const xmlNode *node, const char *name)
{
    // The child lists also hold text nodes, such as the white space between tags, so the node type
    // is checked before the name.
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

std::string attribute(xmlNode *node, const char *name)
{
    // xmlGetProp returns an allocated copy, or null for a missing attribute. The text is copied
    // into the string before xmlFree releases it, and a missing attribute reads as "".
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    std::string text = value ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return text;
}

void apply_active_functions(Environment *env, xmlNode *function)
{
    for (xmlNode *func = function->children; func; func = func->next) {
        if (!is_element(func, "func"))
            continue;
        std::string name = attribute(func, "name");
        std::string enable = attribute(func, "enable");
        env->setDebugFunction(name.c_str(), enable.c_str());
    }
}

}  // namespace

void Environment::loadDebugConfig()
{
    if (!file_exists(DEBUG_XML_PATH))
        return;
    // Checks that the headers compiled against match the libxml2 library in use.
    LIBXML_TEST_VERSION
    std::string host = host_path(DEBUG_XML_PATH);
    xmlDoc *doc =
        xmlReadFile(host.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        ERROR_LINE("Could not parse file: %s", DEBUG_XML_PATH);
        return;
    }
    xmlNode *root = xmlDocGetRootElement(doc);
    // A wrong root name is just logged; its children are still searched below.
    if (root && !is_element(root, "debug"))
        ERROR_LINE("invalid mapfile %s", DEBUG_XML_PATH);
    for (xmlNode *node = root ? root->children : nullptr; node; node = node->next) {
        if (is_element(node, "function") && attribute(node, "name") == "active") {
            apply_active_functions(this, node);
            // The first "active" block ends the search, so a later one has no effect.
            break;
        }
    }
    // The nodes belong to the document and are released with it.
    xmlFreeDoc(doc);
}
