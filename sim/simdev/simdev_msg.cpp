// simdev msg: plays the GUI's side of the message queue.
//   send ID [VALUE] [TEXT]     one record to the recorder's system loop
//   wait ID [TIMEOUT_MS]       wait for ID on the GUI's receiver
//   watch [SECONDS]            print what arrives for the GUI
//   flush                      drop what is left for every receiver
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qva_time.h"
#include "simdev.h"
#include "system/core/system.msgq.h"

namespace {

void print_record(const char *direction, const msgq_msg_t &msg)
{
    const char *name = msg_id_name(msg.id);
    printf("%s %d %s value=%d value2=%d text=\"%s\"\n", direction, msg.id, name ? name : "(unknown)",
           msg.value, msg.value2, msg.text);
    fflush(stdout);
}

bool parse_int(const char *text, int *out)
{
    char *end = nullptr;
    long value = strtol(text, &end, 0);
    if (!*text || *end)
        return false;
    *out = static_cast<int>(value);
    return true;
}

int send_command(int argc, char **argv)
{
    msgq_msg_t msg{};
    msg.mtype = MSGQ_SYSTEM;
    if (argc < 2 || !parse_int(argv[1], &msg.id) || (argc > 2 && !parse_int(argv[2], &msg.value))) {
        fprintf(stderr, "usage: simdev msg send ID [VALUE] [TEXT]\n");
        return 2;
    }
    if (argc > 3)
        snprintf(msg.text, sizeof msg.text, "%s", argv[3]);
    if (msgq_send(&msg) != 0) {
        fprintf(stderr, "simdev: the message could not be queued\n");
        return 1;
    }
    print_record(">>", msg);
    return 0;
}

// Takes the GUI's messages until `wanted` arrives (0: none is wanted) or the
// time runs out; every record taken is printed.
bool receive_until(int wanted, long timeout_ms)
{
    uint32_t start = get_msec_clock();
    for (;;) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_UI, 1) > 0) {
            print_record("<<", msg);
            if (wanted != 0 && msg.id == wanted)
                return true;
            continue;
        }
        if (get_msec_elapsed(start, get_msec_clock()) >= timeout_ms)
            return false;
        msleep_select(10);
    }
}

int wait_command(int argc, char **argv)
{
    int id = 0;
    int timeout = 10000;
    if (argc < 2 || !parse_int(argv[1], &id) || (argc > 2 && !parse_int(argv[2], &timeout))) {
        fprintf(stderr, "usage: simdev msg wait ID [TIMEOUT_MS]\n");
        return 2;
    }
    if (receive_until(id, timeout))
        return 0;
    fprintf(stderr, "simdev: no %d within %d ms\n", id, timeout);
    return 1;
}

int watch_command(int argc, char **argv)
{
    int seconds = 0;
    if (argc > 1 && !parse_int(argv[1], &seconds)) {
        fprintf(stderr, "usage: simdev msg watch [SECONDS]\n");
        return 2;
    }
    do
        receive_until(0, 1000);
    while (seconds == 0 || --seconds > 0);
    return 0;
}

int run_msg(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: simdev msg send|wait|watch|flush ...\n");
        return 2;
    }
    if (!msgq_init()) {
        fprintf(stderr, "simdev: cannot open the message queue\n");
        return 1;
    }
    if (strcmp(argv[1], "send") == 0)
        return send_command(argc - 1, argv + 1);
    if (strcmp(argv[1], "wait") == 0)
        return wait_command(argc - 1, argv + 1);
    if (strcmp(argv[1], "watch") == 0)
        return watch_command(argc - 1, argv + 1);
    if (strcmp(argv[1], "flush") == 0)
        return msgq_flush(0) ? 0 : 1;  // type 0: every receiver
    fprintf(stderr, "simdev: unknown msg command '%s'\n", argv[1]);
    return 2;
}

}  // namespace

SIMDEV_COMMAND(msg, "msg", "send ID [VALUE] [TEXT] | wait ID [TIMEOUT_MS] | watch [SECONDS] | flush",
               run_msg);
