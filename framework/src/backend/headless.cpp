// Memory-only back end: frames stay in the compositor, input comes from
// the harness.
#include "backend/backend.h"

namespace {

class HeadlessBackend : public Backend {
public:
    bool open(const RunConfig &, std::string &) override { return true; }
    void present(const Surface &) override {}
    int refresh() override { return 0; }
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }
