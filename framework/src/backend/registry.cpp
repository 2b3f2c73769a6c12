// The back ends compiled into this program.
#include "backend/backend.h"

#include <cstring>
#include <vector>

namespace {

struct Row {
    const char *name;
    BackendFactory make;
};

// Reached through a function, so registrations from other files' start-up
// find it made.
std::vector<Row> &rows()
{
    static std::vector<Row> table{{"device", makeDeviceBackend}, {"headless", makeHeadlessBackend}};
    return table;
}

const Row *find(const char *name)
{
    for (const Row &row : rows())
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

}  // namespace

bool registerBackend(const char *name, BackendFactory make)
{
    if (find(name))
        return false;
    rows().push_back({name, make});
    return true;
}

std::unique_ptr<Backend> makeBackend(const std::string &name)
{
    const Row *row = find(name.c_str());
    return row ? row->make() : nullptr;
}
