/*
 * Hands a format request to the one installed function, or writes a trace line and returns when
 * there is none.
 */
#include "base/card_format_port.h"

#include "sysio/console.h"

namespace {

CardFormatEntry g_entry = nullptr;

}  // namespace

CardFormatEntry install_card_format(CardFormatEntry entry)
{
    // The old entry is saved before it is overwritten, so a caller can put it back later.
    CardFormatEntry previous = g_entry;
    g_entry = entry;
    return previous;
}

void card_format(int preset, CardFormatVariant variant)
{
    if (!g_entry) {
        TRACE("SysCtrl", "card format (preset %d): no system controller built in", preset);
        return;
    }
    g_entry(preset, variant);
}
