// avidump: prints a recording's header, streams and index; with --check
// verifies the index against the chunks and the FSH text stream.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "record/avi/record.avi_check.h"

int main(int argc, char **argv)
{
    int check = 0;
    int index = 0;
    int files = 0;
    // The files are the host's own, not a device root's.
    platform_select("device");
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--check") == 0)
            check = 1;
        else if (strcmp(argv[i], "--index") == 0)
            index = 1;
        else
            files++;
    }
    if (!files) {
        fprintf(stderr, "usage: avidump [--check] [--index] FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-' && argv[i][1] == '-')
            continue;
        if (avi_dump_file(argv[i], index, stdout) != 0) {
            status = 1;
            continue;
        }
        if (check) {
            int problems = avi_check_file(argv[i], stdout);
            printf("%s: %s\n", argv[i], problems == 0 ? "check passed" : "check FAILED");
            if (problems != 0)
                status = 1;
        }
    }
    return status;
}
