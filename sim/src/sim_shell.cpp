// Only the commands the programs really run are understood; everything
// else is refused, so no command line can reach the host.
#include "sim/sim_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/card_media.h"
#include "sim/sim_board.h"
#include "sim/sim_device.h"
#include "sim/mcu_device.h"
#include "sim/sim_clock.h"
#include "sim/sim_journal.h"
#include "sim/sim_mixer.h"
#include "sim/sim_player.h"
#include "sim/sim_root.h"

namespace {

// Both values are laid out like a status from wait, with the exit code above the low eight bits;
// 127 is what a shell gives for a command it cannot find.
constexpr int kFailed = 1 << 8;
constexpr int kRefused = 127 << 8;

// Splits at blanks outside double quotes: echo "a  b" c gives three words, with both spaces kept
// in the second. There are no escapes, single quotes or variables, and an unclosed quote runs to
// the end. Operators count only as words of their own, so "a>b" stays one word.
std::vector<std::string> split_words(const char *command)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (const char *p = command; *p; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            // Marks a word even when nothing follows inside the quotes, so "" yields an empty word
            // instead of vanishing.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

// Lets "/sbin/insmod" and "insmod" be handled alike.
std::string program_name(const std::string &word)
{
    size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

// On failure out keeps its value and errno comes from sim_map_path, which the callers print.
bool host_path(const std::string &path, std::string &out)
{
    char buf[PATH_MAX];
    if (sim_map_path(path.c_str(), buf, sizeof buf) != 0)
        return false;
    out = buf;
    return true;
}

// A redirect to a node the board simulates (a /proc entry of a module)
// reaches the device, as the kernel would route it.
int write_device(const std::string &path, const std::string &text)
{
    // The lookup is not checked here: the caller must have found the device already, and must pass
    // the normalised path, because the registry compares exact text.
    const sim_device_ops *ops = sim_device_find(path.c_str());
    void *handle = ops->open(path.c_str(), O_WRONLY);
    if (!handle) {
        fprintf(stderr, "sh: can't create %s: %s\n", path.c_str(), strerror(errno));
        return kFailed;
    }
    // The write and close operations are optional. A device without write, or one that takes fewer
    // bytes than given, makes the command fail.
    bool ok = ops->write && ops->write(handle, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (ops->close)
        ops->close(handle);
    return ok ? 0 : kFailed;
}

// The redirect may stand anywhere among the words, and the last one wins: echo 1 > /proc/x
// collects the text "1" plus a newline and the target /proc/x. A ">" with nothing after it is
// printed as text.
int run_echo(const std::vector<std::string> &words)
{
    std::string text;
    std::string target;
    const char *mode = nullptr;
    for (size_t i = 1; i < words.size(); ++i) {
        if ((words[i] == ">" || words[i] == ">>") && i + 1 < words.size()) {
            mode = words[i] == ">" ? "w" : "a";
            target = words[++i];
            continue;
        }
        if (!text.empty())
            text += ' ';
        text += words[i];
    }
    text += '\n';
    if (!mode) {
        fputs(text.c_str(), stdout);
        return 0;
    }
    std::string device;
    // Devices are looked up before files, so a simulated node is not written as a plain file. For
    // a device ">" and ">>" do the same.
    if (sim_normalise(target, device) && sim_device_find(device.c_str()))
        return write_device(device, text);
    std::string file_path;
    FILE *file = host_path(target, file_path) ? fopen(file_path.c_str(), mode) : nullptr;
    if (!file) {
        fprintf(stderr, "sh: can't create %s: %s\n", target.c_str(), strerror(errno));
        return kFailed;
    }
    bool ok = fputs(text.c_str(), file) >= 0;
    // Buffered text may reach the file only at fclose, so its result counts too; it stands first
    // so that the file is closed even after a failed fputs.
    ok = fclose(file) == 0 && ok;
    return ok ? 0 : kFailed;
}

// cat of board files: their contents on standard output.
int run_cat(const std::vector<std::string> &words)
{
    int status = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string file_path;
        FILE *file = host_path(words[i], file_path) ? fopen(file_path.c_str(), "r") : nullptr;
        if (!file) {
            fprintf(stderr, "cat: can't open '%s': %s\n", words[i].c_str(), strerror(errno));
            // A file that cannot be opened does not stop the others, and the failure stays the
            // result even if later files print.
            status = kFailed;
            continue;
        }
        char block[512];
        for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;)
            fwrite(block, 1, got, stdout);
        fclose(file);
    }
    fflush(stdout);
    return status;
}

// rm of board files, one path after another; no options (rm -rf and the
// like are refused) and no folders.
int run_rm(const std::vector<std::string> &words)
{
    // All words are checked before the first removal, so "rm a -f b" removes nothing and the -1
    // has the whole command refused.
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i].empty() || words[i][0] == '-')
            return -1;
    int status = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string file_path;
        struct stat st {};
        bool file =
            host_path(words[i], file_path) && lstat(file_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        if (!file || unlink(file_path.c_str()) != 0) {
            fprintf(stderr, "rm: can't remove '%s': %s\n", words[i].c_str(),
                    file ? strerror(errno) : "no file");
            status = kFailed;
        }
    }
    return status;
}

// Loads nothing into a kernel: the module file must exist under the root, then its name and
// arguments are recorded and passed to the board. "insmod /lib/a.ko x=1" records "a.ko x=1".
int run_insmod(const std::vector<std::string> &words)
{
    if (words.size() < 2)
        return kFailed;
    std::string module_path;
    struct stat st {};
    if (!host_path(words[1], module_path) || stat(module_path.c_str(), &st) != 0) {
        fprintf(stderr, "insmod: can't insert '%s': No such file or directory\n", words[1].c_str());
        return kFailed;
    }
    std::string line = program_name(words[1]);
    for (size_t i = 2; i < words.size(); ++i)
        line += " " + words[i];
    // The list is written first; if it cannot be opened, the board is not told of the module.
    FILE *list = fopen((sim_root() + "/sim/modules").c_str(), "a");
    if (!list)
        return kFailed;
    fprintf(list, "%s\n", line.c_str());
    fclose(list);
    sim_board_module_loaded(line);
    return 0;
}

// Paths of a dd operand: absolute ones are mapped into the device root,
// relative ones are taken from the working directory; either must end up
// inside the root, so dd never reaches a host device or file.
bool dd_path(const std::string &operand, std::string &out)
{
    std::string mapped;
    if (!host_path(operand, mapped))
        return false;
    // The root is resolved too, because the operand's folder is compared with it after its own
    // links are resolved.
    char root[PATH_MAX];
    if (sim_root().empty() || !realpath(sim_root().c_str(), root))
        return false;
    std::string absolute = mapped;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        absolute = std::string(cwd) + "/" + absolute;
    }
    size_t slash = absolute.rfind('/');
    char folder[PATH_MAX];
    if (!realpath(slash == 0 ? "/" : absolute.substr(0, slash).c_str(), folder))
        return false;
    std::string inside = std::string(folder) + absolute.substr(slash);
    // The closing slash keeps a sibling such as /tmp/root2 from matching the root /tmp/root.
    std::string prefix = std::string(root) + "/";
    if (inside.compare(0, prefix.size(), prefix) != 0)
        return false;
    out = inside;
    return true;
}

// block is in bytes, skip and seek are in blocks, and a count of -1 means up to the end of the
// input.
struct dd_args {
    std::string in, out;
    long block = 512, skip = 0, seek = 0, count = -1;
    bool notrunc = false;
};

// Takes key=value words in any order, a later one replacing an earlier one with the same key. An
// unknown key or a bad number refuses the whole command; both if and of are required.
bool parse_dd(const std::vector<std::string> &words, dd_args &args)
{
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string &w = words[i];
        size_t eq = w.find('=');
        if (eq == std::string::npos)
            return false;
        std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        char *end = nullptr;
        long number = strtol(value.c_str(), &end, 10);
        // "4k" stops the conversion at the k and is no number here, so size suffixes are refused.
        // Zero passes this test and is excluded for bs alone.
        bool numeric = !value.empty() && *end == '\0' && number >= 0;
        if (key == "if")
            args.in = value;
        else if (key == "of")
            args.out = value;
        else if (key == "conv" && value == "notrunc")
            args.notrunc = true;
        else if (numeric && key == "bs" && number > 0)
            args.block = number;
        else if (numeric && key == "skip")
            args.skip = number;
        else if (numeric && key == "seek")
            args.seek = number;
        else if (numeric && key == "count")
            args.count = number;
        else
            return false;
    }
    return !args.in.empty() && !args.out.empty();
}

// With bs=512, skip=2 and seek=1, reading starts at byte 1024 and writing at byte 512. count
// limits the number of reads, and a short read counts as one.
bool copy_blocks(int in, int out, const dd_args &args)
{
    std::vector<char> block(static_cast<size_t>(args.block));
    if (lseek(out, static_cast<off_t>(args.seek) * args.block, SEEK_SET) < 0)
        return false;
    if (lseek(in, static_cast<off_t>(args.skip) * args.block, SEEK_SET) < 0)
        return false;
    for (long n = 0; args.count < 0 || n < args.count; ++n) {
        ssize_t got = read(in, block.data(), block.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (write(out, block.data(), static_cast<size_t>(got)) != got)
            return false;
    }
    return true;
}

// dd with if=, of=, bs=, skip=, seek=, count= and conv=notrunc, on files of
// the device root only.
int run_dd(const std::vector<std::string> &words)
{
    dd_args args;
    std::string in_path, out_path;
    if (!parse_dd(words, args) || !dd_path(args.in, in_path) || !dd_path(args.out, out_path)) {
        fprintf(stderr, "dd: operands refused\n");
        return kFailed;
    }
    int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fprintf(stderr, "dd: can't open '%s': %s\n", args.in.c_str(), strerror(errno));
        return kFailed;
    }
    // Opened without O_TRUNC, because conv=notrunc has to keep the old contents; the cut is made
    // separately below.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    if (ok && !args.notrunc)
        ok = ftruncate(out, static_cast<off_t>(args.seek) * args.block) == 0;
    ok = ok && copy_blocks(in, out, args);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    close(in);
    if (!ok)
        fprintf(stderr, "dd: copy %s -> %s failed: %s\n", args.in.c_str(), args.out.c_str(), strerror(errno));
    return ok ? 0 : kFailed;
}

// The hardware clock written from the wall clock, by its full path only;
// reading it back into the wall clock is not a command the programs run.
int run_hwclock(const std::vector<std::string> &words)
{
    bool write = false;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "-w" && words[i] != "-u" && words[i] != "-wu" && words[i] != "-uw")
            return -1;
        // The w may come in either combined form. "-u" alone leaves write false, and the command
        // is refused.
        write = write || words[i].find('w') != std::string::npos;
    }
    if (words[0] != "/sbin/hwclock" || !write)
        return -1;
    return sim_hwclock_write() == 0 ? 0 : kFailed;
}

// The board restarts: the micro controller carrying the run ends it as
// for its reset frame.
int run_reboot()
{
    sim_mcu_request_reboot();
    return 0;
}

// Picks the handler by the last part of the program's path; words must not be empty. Handlers
// return a wait status, and -1 stands for a command that is refused rather than one that failed.
int dispatch(const std::vector<std::string> &words)
{
    std::string program = program_name(words[0]);
    if (program == "echo")
        return run_echo(words);
    if (program == "insmod")
        return run_insmod(words);
    if (program == "dd")
        return run_dd(words);
    if (program == "mount")
        return sim_card_mount_command(words);
    if (program == "umount")
        return sim_card_umount_command(words);
    if (program == "cat")
        return run_cat(words);
    if (program == "amixer")
        return sim_mixer_command(words);
    if (program == "aplay")
        return sim_player_run(words);
    if (program == "arecord")
        return sim_recorder_run(words);
    if (program == "rm")
        return run_rm(words);
    if (program == "sync")
        return 0;
    if (program == "hwclock")
        return run_hwclock(words);
    if (program == "reboot")
        return run_reboot();
    return -1;
}

}  // namespace

// A pipeline's commands run one after another (none of the board's
// pipelines passes data down the pipe); the last one's status counts.
int dispatch_pipeline(const std::vector<std::string> &words)
{
    int status = 0;
    std::vector<std::string> command;
    // i runs one past the last word, so the final command is dispatched by the same code as those
    // ended by "|".
    for (size_t i = 0; i <= words.size(); ++i) {
        if (i < words.size() && words[i] != "|") {
            command.push_back(words[i]);
            continue;
        }
        // A leading, trailing or doubled "|" leaves an empty command and refuses the line;
        // commands before that point have already run.
        if (command.empty())
            return -1;
        status = dispatch(command);
        // A refusal ends the line at once, whereas an ordinary failure is overwritten by the
        // status of the next command.
        if (status < 0)
            return status;
        command.clear();
    }
    return status;
}

// Stands in for system() and returns the same kind of status. An empty line gives 0, and a refused
// one gives 127 << 8 after being reported on stderr and in the journal.
int sim_shell_run(const char *command)
{
    sim_board_attach();
    std::vector<std::string> words = split_words(command);
    if (words.empty())
        return 0;
    int status = dispatch_pipeline(words);
    std::string shown = command;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' '))
        shown.pop_back();
    if (status < 0) {
        fprintf(stderr, "sim: refused command: %s\n", shown.c_str());
        sim_journal("shell: refused: %s", shown.c_str());
        return kRefused;
    }
    // The journal shows the plain exit code, so kFailed appears as 1 and not as 256.
    sim_journal("shell: %s -> %d", shown.c_str(), WEXITSTATUS(status));
    return status;
}

// Refuses whatever the command is, journalling it and setting EPERM.
FILE *sim_shell_popen(const char *command, const char *)
{
    sim_journal("popen: refused: %s", command);
    errno = EPERM;
    return nullptr;
}

int sim_shell_pclose(FILE *stream) { return fclose(stream); }
