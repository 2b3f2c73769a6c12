// The decode check of the recording tools: ffmpeg decodes every video and
// audio stream of a file and prints nothing for a clean one.
#pragma once

#include <cstdio>
#include <string>

inline bool ffmpeg_decodes_cleanly(const std::string &host_path)
{
    std::string command = "ffmpeg -nostdin -v error -i '" + host_path + "' -map 0:v -map 0:a -f null - 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return false;
    char line[512];
    bool clean = true;
    while (fgets(line, sizeof line, p)) {
        printf("  ffmpeg: %s", line);
        clean = false;
    }
    return pclose(p) == 0 && clean;
}
