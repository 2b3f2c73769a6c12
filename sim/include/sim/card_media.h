// The simulated card as a medium: what its block device holds (a boot
// sector image at /dev/mmcblk0p1), whether it is mounted on /mnt/SD0 (the
// line in the root's /proc/mounts), taking it out and putting it back, the
// mount and umount commands, and the card's formatter.  Each returns 0, or
// -1 (errno set).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class sim_card_kind {
    fat32,    // formatted by this device's formatter, mounted
    foreign,  // another FAT32 formatter's card, mounted
    blank,    // zeros where the boot sector belongs, not mountable
    missing,  // no card in the slot
};

// Puts a fresh card of the kind in the slot (the files on it stay).
int sim_card_set_kind(sim_card_kind kind);
// Ejects the card (device and mount gone) or puts the ejected one back.
int sim_card_remove();
int sim_card_insert();
bool sim_card_mounted();

// "mount DEVICE /mnt/SD0" and "umount [-l] /mnt/SD0" as the board's shell
// runs them; the shell's exit status (0 on success).
int sim_card_mount_command(const std::vector<std::string> &words);
int sim_card_umount_command(const std::vector<std::string> &words);

// The formatter at its board path, carried out by the board in the child
// a spawn makes: its argv is checked and journaled, the work done (a fresh
// boot sector, the preset's regions in the card's configuration, the
// card's files gone) and its lines printed; its exit status.  Knobs in the
// card's configuration: format_fail, format_busy, format_busy_ok (says
// busy, formats nothing, exits 0); a formatter taken out of the root
// (install false) does not start.
extern const char *const SIM_FORMATTER_PATH;  // "/nand1/kestovia/bin/mkfs.zefs"
int sim_formatter_main(int argc, const char *const argv[]);
int sim_formatter_install(bool present);
