/*
 * Emulates the amixer command on a small text file of control values under the simulator root. A
 * command loads the whole map, changes one control and stores the map again. The microphone query
 * reads the file afresh, so it sees what another process stored.
 */
#include "sim/sim_mixer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

// A wait status keeps the exit code in bits 8 to 15, so 256 means exit code 1.
constexpr int kFailed = 1 << 8;
constexpr int kMicSwitches[] = {59, 66};

std::string mixer_path() { return sim_root() + "/sim/mixer"; }

std::map<int, int> load()
{
    std::map<int, int> controls;
    std::ifstream in(mixer_path());
    std::string line;
    while (std::getline(in, line)) {
        int numid = 0, value = 0;
        // Lines of another form are skipped and so disappear at the next store; of two lines for
        // one control the later wins.
        if (sscanf(line.c_str(), "numid=%d %d", &numid, &value) == 2)
            controls[numid] = value;
    }
    return controls;
}

// Written whole and renamed over the old file, so a reader in another
// process never sees half a state.
bool store(const std::map<int, int> &controls)
{
    std::string path = mixer_path();
    // The process id keeps two processes from writing the same temporary file.
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto &[numid, value] : controls)
            out << "numid=" << numid << ' ' << value << '\n';
        // A failed write has to return before the rename, so that the old state stays in place.
        if (!out.flush())
            return false;
    }
    return rename(temporary.c_str(), path.c_str()) == 0;
}

bool parse_number(const std::string &text, int &out)
{
    char *end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

int sim_mixer_command(const std::vector<std::string> &words)
{
    std::vector<std::string> args;
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i] != "-q")
            args.push_back(words[i]);
    int numid = 0, value = 0;
    // "amixer -q cset numid=59 1" leaves the three words cset, numid=59 and 1, giving control 59
    // and value 1.
    if (args.size() != 3 || args[0] != "cset" || args[1].compare(0, 6, "numid=") != 0 ||
        !parse_number(args[1].substr(6), numid) || !parse_number(args[2], value)) {
        fprintf(stderr, "amixer: only \"cset numid=N VALUE\" is understood\n");
        return kFailed;
    }
    std::map<int, int> controls = load();
    controls[numid] = value;
    if (sim_root().empty() || !store(controls)) {
        fprintf(stderr, "amixer: cannot store the mixer state\n");
        return kFailed;
    }
    sim_journal("mixer: numid=%d %d", numid, value);
    return 0;
}

// One switch at 0 is enough to mute, as with 59 at 1 and 66 at 0; a control never stored counts as
// not muted.
bool sim_mixer_mic_muted()
{
    std::map<int, int> controls = load();
    for (int numid : kMicSwitches) {
        auto found = controls.find(numid);
        if (found != controls.end() && found->second == 0)
            return true;
    }
    return false;
}
