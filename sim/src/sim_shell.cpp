// Only the commands the programs really run are understood; everything
// else is refused, so no command line can reach the host.
#include "sim/sim_shell.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

constexpr int kFailed = 1 << 8;
constexpr int kRefused = 127 << 8;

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

std::string program_name(const std::string &word)
{
    size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

bool host_path(const std::string &path, std::string &out)
{
    char buf[PATH_MAX];
    if (sim_map_path(path.c_str(), buf, sizeof buf) != 0)
        return false;
    out = buf;
    return true;
}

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
    std::string file_path;
    FILE *file = host_path(target, file_path) ? fopen(file_path.c_str(), mode) : nullptr;
    if (!file) {
        fprintf(stderr, "sh: can't create %s: %s\n", target.c_str(), strerror(errno));
        return kFailed;
    }
    bool ok = fputs(text.c_str(), file) >= 0;
    ok = fclose(file) == 0 && ok;
    return ok ? 0 : kFailed;
}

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
    FILE *list = fopen((sim_root() + "/sim/modules").c_str(), "a");
    if (!list)
        return kFailed;
    fprintf(list, "%s\n", line.c_str());
    fclose(list);
    return 0;
}

int dispatch(const std::vector<std::string> &words)
{
    std::string program = program_name(words[0]);
    if (program == "echo")
        return run_echo(words);
    if (program == "insmod")
        return run_insmod(words);
    if (program == "sync")
        return 0;
    return -1;
}

}  // namespace

int sim_shell_run(const char *command)
{
    std::vector<std::string> words = split_words(command);
    if (words.empty())
        return 0;
    int status = dispatch(words);
    std::string shown = command;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' '))
        shown.pop_back();
    if (status < 0) {
        fprintf(stderr, "sim: refused command: %s\n", shown.c_str());
        sim_journal("shell: refused: %s", shown.c_str());
        return kRefused;
    }
    sim_journal("shell: %s -> %d", shown.c_str(), WEXITSTATUS(status));
    return status;
}

FILE *sim_shell_popen(const char *command, const char *)
{
    sim_journal("popen: refused: %s", command);
    errno = EPERM;
    return nullptr;
}

int sim_shell_pclose(FILE *stream) { return fclose(stream); }
