// simdev card: the simulated SD card.
//   full on|off          every write that needs new space fails with ENOSPC
//                        while the regions still show room, or the card
//                        takes writes again
//   fat32|foreign|blank|missing
//                        a fresh card of this device's formatter, another
//                        FAT32 formatter's card, a card of zeros, no card
//   remove|insert        ejects the card while running, or puts it back
//   umount-busy on|off   a plain unmount of the card fails as busy
//   format ok|fail|busy|busy-ok|nostart
//                        what the card's formatter does when run (busy-ok:
//                        says the card is busy, formats nothing, exits 0)
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/card_device.h"
#include "sim/card_media.h"
#include "sim/report_device.h"
#include "proto/report_bits.h"
#include "simdev.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: simdev card full on|off | fat32|foreign|blank|missing | remove|insert |\n"
                    "       umount-busy on|off | format ok|fail|busy|busy-ok|nostart\n");
    return 2;
}

int report(int result)
{
    if (result == 0)
        return 0;
    fprintf(stderr,
            "simdev: cannot change the card (is SIM_ROOT set and initialised, is a card in the slot?): %s\n",
            strerror(errno));
    return 1;
}

int switch_setting(const char *key, const char *value)
{
    const bool on = strcmp(value, "on") == 0;
    if (!on && strcmp(value, "off") != 0)
        return usage();
    return report(sim_card_set_setting(key, on ? 1 : 0));
}

int formatter(const char *what)
{
    const char *const knobs[] = {"format_fail", "format_busy", "format_busy_ok"};
    const char *const names[] = {"fail", "busy", "busy-ok"};
    bool known = strcmp(what, "ok") == 0 || strcmp(what, "nostart") == 0;
    for (int i = 0; i < 3; i++) {
        bool on = strcmp(what, names[i]) == 0;
        known = known || on;
        if (sim_card_set_setting(knobs[i], on ? 1 : 0) != 0)
            return report(-1);
    }
    if (!known)
        return usage();
    // A formatter that is not there does not start.
    return report(sim_formatter_install(strcmp(what, "nostart") != 0));
}

int run(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "full") == 0)
        return switch_setting("full", argv[2]);
    if (argc == 3 && strcmp(argv[1], "umount-busy") == 0)
        return switch_setting("umount_busy", argv[2]);
    if (argc == 3 && strcmp(argv[1], "format") == 0)
        return formatter(argv[2]);
    if (argc != 2)
        return usage();
    const struct {
        const char *name;
        sim_card_kind kind;
    } kinds[] = {{"fat32", sim_card_kind::fat32},
                 {"foreign", sim_card_kind::foreign},
                 {"blank", sim_card_kind::blank},
                 {"missing", sim_card_kind::missing}};
    for (const auto &k : kinds)
        if (strcmp(argv[1], k.name) == 0)
            return report(sim_card_set_kind(k.kind));
    // The slot's switch is a report of the board: its reader, when one
    // runs, hears of the change.
    if (strcmp(argv[1], "remove") == 0 || strcmp(argv[1], "insert") == 0) {
        int result = strcmp(argv[1], "remove") == 0 ? sim_card_remove() : sim_card_insert();
        if (result == 0)
            sim_report_send(REPORT_SDEVENT);
        return report(result);
    }
    return usage();
}

}  // namespace

SIMDEV_COMMAND(card, "card",
               "fat32|foreign|blank|missing | remove|insert | full|umount-busy on|off | format "
               "ok|fail|busy|busy-ok|nostart",
               run);
