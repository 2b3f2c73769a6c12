// The board's journal keeps what the programs asked of the board; routine
// traffic only when asked for with SIM_JOURNAL=verbose.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/sim_journal.h"

namespace {

// All three modes run in one process, so the mode has to be looked up again after each change of
// SIM_JOURNAL; a value remembered from the first row would fail the verbose one.
TEST(SimJournal, RoutineLinesOnlyInVerboseMode)
{
    char pattern[] = "/tmp/sim-journal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/sim").c_str(), 0755), 0);
    setenv("SIM_ROOT", root.c_str(), 1);
    struct {
        const char *mode;  // null: unset
        bool routine_kept;
    } cases[] = {{nullptr, false}, {"quiet", false}, {"verbose", true}};
    for (const auto &c : cases) {
        if (c.mode)
            setenv("SIM_JOURNAL", c.mode, 1);
        else
            unsetenv("SIM_JOURNAL");
        // Each mode starts without a journal, so a line left by the row before can't count for
        // this one.
        unlink((root + "/sim/journal.log").c_str());
        sim_journal("asked %d", 1);
        sim_journal_detail("routine %d", 2);
        std::stringstream text;
        text << std::ifstream(root + "/sim/journal.log").rdbuf();
        const std::string lines = text.str();
        const char *mode = c.mode ? c.mode : "unset";
        // The search begins at the bracket that closes the line's prefix, so what the prefix holds
        // doesn't matter here.
        EXPECT_NE(lines.find("] asked 1\n"), std::string::npos) << mode;
        EXPECT_EQ(lines.find("] routine 2\n") != std::string::npos, c.routine_kept) << mode << ": " << lines;
    }
    // The environment belongs to the whole process; later tests must not inherit the verbose mode
    // or a deleted root.
    unsetenv("SIM_JOURNAL");
    unsetenv("SIM_ROOT");
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
