// The settings folder is copied aside to /tmp around a card format and
// put back afterwards.
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "system/services/environment.h"

namespace {

bool copy_folder(const char *from, const char *into)
{
    namespace fs = std::filesystem;
    std::string source = host_path(from);
    std::string target = host_path(into);
    if (source.empty() || target.empty())
        return false;
    std::error_code error;
    // The folder's own name is added to the target, so copying CONFIGS_DIR into "/tmp" gives
    // "/tmp/Configs", the path restoreConfigs looks for.
    fs::path destination = fs::path(target) / fs::path(source).filename();
    // With an error_code the copy reports failure there instead of throwing. Files that exist just
    // in the destination stay.
    fs::copy(source, destination,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             error);
    if (error) {
        ERROR_LINE("copy %s into %s: %s", from, into, error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

void Environment::backupConfigs()
{
    copy_folder(CONFIGS_DIR, "/tmp");
    plat_system("/bin/sync");
}

void Environment::restoreConfigs()
{
    // Without a copy from backupConfigs the folder on the card is left as it is.
    if (!file_exists("/tmp/Configs"))
        return;
    copy_folder("/tmp/Configs", "/mnt/SD0");
    plat_system("/bin/sync");
}
