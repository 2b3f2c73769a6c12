/*
 * Loads the TinyStorage record into an UpdaterTiny and logs how that went.
 * tinyStorageToSysConfig() fetches the bytes, updater_tiny_decode() checks them before taking four
 * integers out, and dump() logs the result. The caller's struct is overwritten in every case, with
 * the stored fields or with the defaults.
 */
#include "storage/tiny_storage.h"

#include "nand/nand_copy.h"
#include "nand/nand_records.h"
#include "proto/wire.h"
#include "sysio/console.h"

namespace {

void dump(const char *title, const UpdaterTiny &tiny)
{
    TRACE("TINY", "%s", title);
    // Decoding does not copy the magic, so this prints the struct's own 4D 41 56 4F. The casts
    // keep a char from being sign-extended in the hex output.
    TRACE("TINY", "%02X %02X %02X %02X", uint8_t(tiny.magic[0]), uint8_t(tiny.magic[1]),
          uint8_t(tiny.magic[2]), uint8_t(tiny.magic[3]));
    TRACE("TINY", "language = %d", tiny.language);
    TRACE("TINY", "utcOffset = %d", tiny.utcOffset);
    TRACE("TINY", "ispMajorVersion = %d", tiny.ispMajorVersion);
    TRACE("TINY", "ispMinorVersion = %d", tiny.ispMinorVersion);
    TRACE("TINY", "=================================================");
}

}  // namespace

UpdaterTiny updater_tiny_decode(const std::vector<uint8_t> &bytes, bool &valid)
{
    UpdaterTiny tiny;
    // The size is compared first, so the magic is not looked for in a short or empty buffer; a
    // longer one is refused too.
    valid = bytes.size() == NAND_RECORD_SIZE && nand_magic_ok(bytes.data());
    if (!valid)
        return tiny;
    const uint8_t *p = bytes.data();
    tiny.language = wire_get_i32(p + TINY_OFF_LANGUAGE);
    tiny.utcOffset = wire_get_i32(p + TINY_OFF_UTC_OFFSET);
    tiny.ispMajorVersion = wire_get_i32(p + TINY_OFF_ISP_MAJOR);
    tiny.ispMinorVersion = wire_get_i32(p + TINY_OFF_ISP_MINOR);
    return tiny;
}

bool tinyStorageToSysConfig(UpdaterTiny &tiny)
{
    std::vector<uint8_t> bytes;
    bool opened = nand_read(TINY_STORAGE_AREA, bytes);
    bool valid = false;
    tiny = updater_tiny_decode(bytes, valid);
    if (!opened)
        ERROR_LINE("TinyStorage: %s cannot be read; defaults in memory", TINY_STORAGE_AREA.workFile);
    else if (bytes.size() < NAND_RECORD_SIZE)
        TRACE("TINY", "Tiny Storage Empty");
    else if (valid)
        TRACE("TINY", "Tiny Storage Load OK");
    else
        TRACE("TINY", "TinyStorage magic does not match; defaults in memory, the record is left as it is");
    dump("LOADING AFTER =================================================", tiny);
    TRACE("TINY", "language = %d", tiny.language);
    return opened;
}
