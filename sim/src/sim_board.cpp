/*
 * Connects the simulated devices to the current process and brings in the kernel modules that the
 * board lists as loaded. Attaching happens once per process; it sets up the fixed devices and then
 * replays the module list, a text file under the simulator's root with one module and its
 * parameters per line. A module reported later goes through the same handler as a replayed line,
 * so both parse their parameters alike.
 */
#include "sim/sim_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "sim/audio_device.h"
#include "sim/capture_device.h"
#include "sim/card_device.h"
#include "sim/fio_device.h"
#include "sim/gps_device.h"
#include "sim/jpu_device.h"
#include "sim/qv_mux_device.h"
#include "sim/rear_chip_device.h"
#include "sim/report_device.h"
#include "sim/sim_root.h"
#include "sim/vpu_device.h"

namespace {

// Finds "name=value" among blank-separated words; the first match wins. The "=" belongs to the
// prefix, so a longer name that merely starts alike does not match. A value that is not a number
// gives 0, not the fallback.
int module_param(const std::string &params, const char *name, int fallback)
{
    std::istringstream words(params);
    std::string word;
    std::string prefix = std::string(name) + "=";
    while (words >> word)
        if (word.compare(0, prefix.size(), prefix) == 0)
            return atoi(word.c_str() + prefix.size());
    return fallback;
}

// Modules already loaded on the board serve this process too.
void attach_loaded_modules()
{
    std::string root = sim_root();
    if (root.empty())
        return;
    FILE *list = fopen((root + "/sim/modules").c_str(), "r");
    if (!list)
        return;
    char line[256];
    while (fgets(line, sizeof line, list)) {
        // Without this the newline would stay on the module name of a line that has no parameters,
        // and the comparison would fail.
        line[strcspn(line, "\n")] = '\0';
        sim_board_module_loaded(line);
    }
    fclose(list);
}

}  // namespace

// Reads the list anew on each call and compares only the first word, so parameters do not matter.
// No root or no list counts as not listed.
bool sim_board_module_listed(const std::string &module)
{
    std::string root = sim_root();
    FILE *list = root.empty() ? nullptr : fopen((root + "/sim/modules").c_str(), "r");
    if (!list)
        return false;
    bool listed = false;
    char line[256];
    while (!listed && fgets(line, sizeof line, list))
        listed = std::string(line, strcspn(line, " \n")) == module;
    fclose(list);
    return listed;
}

void sim_board_module_loaded(const std::string &entry)
{
    // "qv_mux_drv.ko lcd_width=1024" attaches with 1024, 480 and 0. Without a space, substr takes
    // the whole entry as the name; other modules are ignored.
    size_t space = entry.find(' ');
    std::string module = entry.substr(0, space);
    std::string params = space == std::string::npos ? "" : entry.substr(space + 1);
    if (module == "qv_mux_drv.ko")
        sim_qv_mux_attach(module_param(params, "lcd_width", 800), module_param(params, "lcd_height", 480),
                          module_param(params, "cvbs_gui", 0));
}

void sim_board_attach()
{
    // sim_open calls this for every path, so later calls must cost little; threads that arrive
    // during the first one wait until all devices are attached.
    static std::once_flag attached;
    std::call_once(attached, [] {
        sim_vpu_attach();
        sim_card_attach();
        sim_capture_attach();
        sim_display_attach();
        sim_audio_attach();
        sim_gps_attach();
        sim_jpu_attach();
        sim_report_attach();
        sim_qv_mux_register();
        sim_fio_attach();
        sim_rear_chip_attach();
        attach_loaded_modules();
    });
}
