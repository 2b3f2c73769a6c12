// Programs of the board that the programs start with an argument vector
// (no shell).  Each is carried out by the board itself in a child process,
// and only when its file is present in the device root; any other program
// is refused.  Nothing runs on the host.
#pragma once

#include <sys/types.h>

// As platform_ops::spawn: the child's pid, or -1 with errno ENOENT (no such
// program in the root) or EPERM (a program the board does not carry out).
pid_t sim_program_spawn(const char *const argv[], int out_fd);

// The flashing tool "/bin/pxl7740_fwup -f IMAGE -t TARGET": journals its
// arguments and the image it was given (size and FNV-1a sum), takes a
// little time per image and writes nothing.  $SIM_ROOT/sim/flashtool.conf
// ("key value" lines) sets it up:
//   fail TARGET   exit status 1 for that target (after journaling)
//   image_ms N    time per image, 400 by default
// Exit status 2 when the image cannot be read or the options are wrong.
int sim_flash_tool_main(int argc, const char *const argv[]);

// The tool's file in the device root and its configuration.
extern const char *const SIM_FLASH_TOOL_PATH;  // "/bin/pxl7740_fwup"
// Sets one key of flashtool.conf ("fail", "image_ms"); an empty value
// removes it.  0, or -1 when the file cannot be written.
int sim_flash_tool_set(const char *key, const char *value);
