// Keeper of the program's state and stored records: the settings SysEnv
// (sysenv.cfg) with its compiled-defaults copy, the run-time SysStatus,
// the NAND records TinyStorage and BootStorage, and the debug switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nand/nand_records.h"
#include "system/services/sysenv.h"
#include "system/services/sysstatus.h"

extern const char *const CONFIGS_DIR;     // "/mnt/SD0/Configs"
extern const char *const SYSENV_PATH;     // "/mnt/SD0/Configs/sysenv.cfg"
extern const char *const DEBUG_XML_PATH;  // "/mnt/SD0/Configs/debug.xml"

// The key-file flows of the boot-time history, installed by the controller
// that shows their popups; each returns only when its key file is refused
// (an accepted key ends in the shutdown).
struct BootKeyFlows {
    void (*reset)() = nullptr;
    void (*dump)() = nullptr;
};
void set_boot_key_flows(const BootKeyFlows &flows);

class Environment {
public:
    static Environment *getInstance();

    static SysStatus *getSysStatus();
    static SysEnv *getSysEnv();
    static SysEnv *getDefaultSysEnv();
    static TinyStorage *getTinyStorage();
    static BootStorage *getBootStorage();

    void backupSysEnv();
    void restoreDefaultSysEnv();

    // Writes SYSENV_MAGIC and the record; a file that already holds them is
    // left untouched.
    bool writeSysEnv(const char *path, const SysEnv &record);
    bool readSysEnv();
    bool loadSysEnv();

    void sysEnvToTiny();

    bool loadTinyStorage();
    bool saveTinyStorage();
    bool readTinyStorage(std::vector<uint8_t> &out);
    bool writeTinyStorage();
    bool loadBootStorage(bool reset);
    bool saveBootStorage();
    bool readBootStorage(std::vector<uint8_t> &out);
    bool writeBootStorage();

    void countBoot();
    void addBootTime();
    void checkBootStorageKeys();

    // debug.xml present: debug mode, and the start time is kept.
    void detectDebugMode();
    void loadDebugConfig();
    void setDebugFunction(const char *name, const char *enable);

    void backupConfigs();
    void restoreConfigs();

private:
    Environment() = default;
};
