/*
 * Holds the settings, run-time status and NAND records in file-level objects, and moves them
 * between memory, the card and NAND. The accessors hand out pointers to these objects, so a change
 * made through one is seen by the methods here at once, but is stored only by a later write or
 * save. Loading decodes and repairs a local copy before it replaces the one in memory; when there
 * is no valid stored record, the one in memory is written out instead. detectDebugMode has to run
 * before the boot history is checked or counted, as both depend on the debug flag.
 */
#include "system/services/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "system/services/boot_keys.h"
#include "nand/nand_copy.h"
#include "sysio/console.h"
#include "sysio/file_io.h"
#include "proto/wire.h"

const char *const CONFIGS_DIR = "/mnt/SD0/Configs";
const char *const SYSENV_PATH = "/mnt/SD0/Configs/sysenv.cfg";
const char *const DEBUG_XML_PATH = "/mnt/SD0/Configs/debug.xml";

namespace {

SysStatus g_sysStatus;
SysEnv g_sysEnv;
SysEnv g_defaultSysEnv;
TinyStorage g_tinyStorage;
BootStorage g_bootStorage;
BootKeyFlows g_bootKeyFlows;

std::vector<uint8_t> sysenv_file_image(const SysEnv &record)
{
    // The file is the 4-byte magic followed by the encoded record; readSysEnv expects the same
    // layout.
    std::vector<uint8_t> image(SYSENV_FILE_SIZE);
    wire_put_i32(image.data(), static_cast<int32_t>(SYSENV_MAGIC));
    sysenv_encode(record, image.data() + 4);
    return image;
}

void log_repairs(const char *what, const std::vector<std::string> &repaired)
{
    for (const std::string &name : repaired)
        ERROR_LINE("%s: %s out of range, default used", what, name.c_str());
}

// A rejected settings file is moved aside, never overwritten, so what it
// held can still be looked at or recovered.
void keep_rejected_sysenv()
{
    // An earlier ".bad" file is replaced by the rename, so the latest rejected file is the one
    // kept.
    std::string host = host_path(SYSENV_PATH);
    std::string aside = host + ".bad";
    if (!host.empty() && rename(host.c_str(), aside.c_str()) == 0)
        ERROR_LINE("sysenv.cfg rejected, kept as %s; defaults used", aside.c_str());
}

template <typename Record>
bool write_record(const NandArea &area, const Record &record, void (*encode)(const Record &, uint8_t *))
{
    // Zeroed first, so bytes the encoder does not set are stored as zeros and not as stack
    // contents.
    uint8_t image[NAND_RECORD_SIZE]{};
    encode(record, image);
    return nand_write(area, image);
}

// One NAND record: a whole record with the magic is taken (its fields
// checked); an empty (or reset) or foreign one is replaced by the record
// in memory.
template <typename Record>
struct RecordIo {
    const NandArea &area;
    Record &record;
    void (*encode)(const Record &, uint8_t *);
    Record (*decode)(const uint8_t *);
    std::vector<std::string> (*repair)(Record &);
    const char *loadedText;
    const char *emptyText;

    bool write() const { return write_record(area, record, encode); }

    bool load(bool reset) const
    {
        std::vector<uint8_t> image;
        // A failed read ends here, before anything is written, so a record that could not be read
        // is not replaced.
        if (!nand_read(area, image))
            return false;
        // The size is part of this test so that the magic and the decoder below get a full image.
        bool empty = reset || image.size() < NAND_RECORD_SIZE;
        if (!empty && nand_magic_ok(image.data())) {
            Record loaded = decode(image.data());
            log_repairs(area.label, repair(loaded));
            record = loaded;
            TRACE("ENV", "%s", loadedText);
            return true;
        }
        if (empty)
            TRACE("ENV", "%s", emptyText);
        // The result now tells whether the replacement was written, not whether a record was
        // found.
        return write();
    }
};

// These hold references to the objects above, so load() changes the global record although the
// table itself is const.
const RecordIo<TinyStorage> kTiny{TINY_STORAGE_AREA, g_tinyStorage,          tiny_encode,         tiny_decode,
                                  tiny_repair,       "Tiny Storage Load OK", "Tiny Storage Empty"};
const RecordIo<BootStorage> kBoot{BOOT_STORAGE_AREA, g_bootStorage,         boot_encode,        boot_decode,
                                  boot_repair,       "BootStorage Load OK", "BootStorage Empty"};

}  // namespace

Environment *Environment::getInstance()
{
    static Environment instance;
    return &instance;
}

SysStatus *Environment::getSysStatus() { return &g_sysStatus; }
SysEnv *Environment::getSysEnv() { return &g_sysEnv; }
SysEnv *Environment::getDefaultSysEnv() { return &g_defaultSysEnv; }
TinyStorage *Environment::getTinyStorage() { return &g_tinyStorage; }
BootStorage *Environment::getBootStorage() { return &g_bootStorage; }

// Call this before loadSysEnv: afterwards the stored settings would be saved as the defaults, and
// restoreDefaultSysEnv would bring those back.
void Environment::backupSysEnv() { g_defaultSysEnv = g_sysEnv; }
void Environment::restoreDefaultSysEnv() { g_sysEnv = g_defaultSysEnv; }

bool Environment::writeSysEnv(const char *path, const SysEnv &record)
{
    std::vector<uint8_t> image = sysenv_file_image(record);
    std::vector<uint8_t> stored;
    // The limit is one byte above the proper size, so a file with extra bytes does not compare
    // equal. Skipping an equal file saves a write to the card.
    if (read_file_bytes(path, stored, SYSENV_FILE_SIZE + 1) && stored == image)
        return true;
    if (!write_file_atomic(path, image.data(), image.size())) {
        ERROR_LINE("cannot write %s", path);
        return false;
    }
    return true;
}

bool Environment::readSysEnv()
{
    std::vector<uint8_t> image;
    if (!read_file_bytes(SYSENV_PATH, image, SYSENV_FILE_SIZE))
        return false;
    // The length is tested first, because the magic and signature checks read from the image. Any
    // failure leaves the settings in memory unchanged.
    if (image.size() < SYSENV_FILE_SIZE ||
        static_cast<uint32_t>(wire_get_i32(image.data())) != SYSENV_MAGIC ||
        !sysenv_signature_ok(image.data() + 4))
        return false;
    SysEnv loaded = sysenv_decode(image.data() + 4);
    log_repairs("sysenv.cfg", sysenv_repair(loaded));
    g_sysEnv = loaded;
    return true;
}

bool Environment::loadSysEnv()
{
    std::string folder = host_path(CONFIGS_DIR);
    struct stat st {};
    // True is returned only for settings read from the card. With a missing folder, a missing file
    // or a rejected one, the settings in memory are written and the result is false.
    if (stat(folder.c_str(), &st) != 0) {
        mkdir(folder.c_str(), 0755);
    } else if (file_exists(SYSENV_PATH)) {
        if (readSysEnv())
            return true;
        // Must come before the write below, which would otherwise replace the rejected file.
        keep_rejected_sysenv();
    }
    writeSysEnv(SYSENV_PATH, g_sysEnv);
    plat_system("/bin/sync");
    return false;
}

void Environment::sysEnvToTiny()
{
    const SysEnv &env = g_sysEnv;
    TinyStorage &tiny = g_tinyStorage;
    // Calibration values are copied only when marked calibrated, and one out of range leaves the
    // value already in the record.
    if (env.ldwsCalibrated == 1) {
        tiny.ldwsCalibrated = 1;
        if (env.ldwsMode >= 0 && env.ldwsMode < 4)
            tiny.ldwsMode = env.ldwsMode;
        // The two bounds are taken together or not at all: 100 and 200 are copied, while 200 and
        // 100 leave both old values. The upper limit is 240 here and 400 for the pair below.
        if (env.ldwsT < env.ldwsB && env.ldwsT >= 0 && env.ldwsB < 241) {
            tiny.ldwsT = env.ldwsT;
            tiny.ldwsB = env.ldwsB;
        }
        if (env.ldwsLT < env.ldwsRT && env.ldwsLT >= 0 && env.ldwsRT < 401) {
            tiny.ldwsLT = env.ldwsLT;
            tiny.ldwsRT = env.ldwsRT;
        }
        if (env.offX >= 0 && env.offX < 11)
            tiny.offX = env.offX;
        if (env.offY >= 0 && env.offY < 11)
            tiny.offY = env.offY;
    }
    // These two are copied whether or not the calibration is marked.
    tiny.cardSplit = env.cardSplit;
    tiny.liveView = env.liveView;
    saveTinyStorage();
}

bool Environment::readTinyStorage(std::vector<uint8_t> &out) { return nand_read(TINY_STORAGE_AREA, out); }
bool Environment::writeTinyStorage() { return kTiny.write(); }
bool Environment::loadTinyStorage() { return kTiny.load(false); }

bool Environment::saveTinyStorage()
{
    if (!writeTinyStorage()) {
        TRACE("ENV", "Save Error");
        return false;
    }
    TRACE("ENV", "Write OK");
    return true;
}

bool Environment::readBootStorage(std::vector<uint8_t> &out) { return nand_read(BOOT_STORAGE_AREA, out); }
bool Environment::writeBootStorage() { return kBoot.write(); }
bool Environment::loadBootStorage(bool reset) { return kBoot.load(reset); }

bool Environment::saveBootStorage()
{
    if (!writeBootStorage()) {
        TRACE("ENV", "Save Error");
        return false;
    }
    return true;
}

void Environment::addBootTime()
{
    BootStorage &boot = g_bootStorage;
    // The count is limited before it serves as an index into times.
    boot.timesHeld =
        boot.timesHeld < 0 ? 0 : (boot.timesHeld > BOOT_TIMES_MAX ? BOOT_TIMES_MAX : boot.timesHeld);
    // Once the list is full, further starts are not added, so the first BOOT_TIMES_MAX entries
    // stay. The record is then saved only in debug mode, where countBoot has changed bootCount.
    if (boot.timesHeld < BOOT_TIMES_MAX) {
        boot.times[size_t(boot.timesHeld)] = static_cast<int32_t>(plat_time(nullptr));
        boot.timesHeld++;
        saveBootStorage();
    } else if (g_sysStatus.debugMode) {
        saveBootStorage();
    }
    for (int i = 0; i < boot.timesHeld; i++) {
        time_t stamp = boot.times[size_t(i)];
        struct tm local {};
        localtime_r(&stamp, &local);
        TRACE("ENV", "[%2d] TIME: %4d/%02d/%02d-%02d/%02d/%02d", i, local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
}

void Environment::countBoot()
{
    // Loads the stored record first; counting on the one in memory would overwrite the history.
    loadBootStorage(false);
    if (g_sysStatus.debugMode)
        g_bootStorage.bootCount++;
    addBootTime();
}

void set_boot_key_flows(const BootKeyFlows &flows) { g_bootKeyFlows = flows; }

void Environment::checkBootStorageKeys()
{
    // The work file is removed in every mode, before the boot record is loaded.
    std::string work = host_path(BOOT_STORAGE_AREA.workFile);
    if (!work.empty())
        unlink(work.c_str());
    // In debug mode the key files are left alone and every start counts.
    if (!g_sysStatus.debugMode) {
        // The flows are read from g_bootKeyFlows here, so set_boot_key_flows must have been called
        // by now. With both key files present, the reset flow is the one that runs.
        const struct {
            const char *key;
            void (*flow)();
        } keys[] = {{KEY_FILE_RESET, g_bootKeyFlows.reset}, {KEY_FILE_DUMP, g_bootKeyFlows.dump}};
        for (const auto &k : keys) {
            if (!file_exists(k.key))
                continue;
            if (!k.flow) {
                ERROR_LINE("%s present: the boot-time key flows are not part of this build", k.key);
                // Leaves just the loop, so this start is still counted below.
                break;
            }
            // A refused key ends the step: this start is not counted.
            k.flow();
            return;
        }
    }
    countBoot();
}

void Environment::detectDebugMode()
{
    if (!file_exists(DEBUG_XML_PATH))
        return;
    g_sysStatus.debugMode = 1;
    g_sysStatus.bootTime = static_cast<int32_t>(plat_time(nullptr));
}

void Environment::setDebugFunction(const char *name, const char *enable)
{
    // Only the exact text "true" switches on; null or other text switches off. The name must not
    // be null, and an unknown name changes nothing.
    int32_t on = enable && strcmp(enable, "true") == 0 ? 1 : 0;
    if (strcmp(name, "highTempNoCheck") == 0)
        g_sysStatus.highTempNoCheck = on;
    else if (strcmp(name, "debugZEFS") == 0)
        g_sysStatus.debugZefs = on;
    else if (strcmp(name, "debugFocus") == 0)
        g_sysStatus.debugFocus = on;
}
