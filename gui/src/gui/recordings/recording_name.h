// Recording names on the card: "YYYYMMDD-HHMMSS_TAG_Mn.avi", the start
// time in local time, the tag of the folder it was made for, the mode
// (D driving, P parking) and the number of cameras.  A name with '_'
// after the date is still being written and never admitted.
#pragma once

#include <regex.h>

#include <ctime>
#include <string>

// Which recordings a list admits by the mode they were made in.
enum class ModeFilter { Both, Driving, Parking };

// The extended, case-insensitive pattern of the filter.
const char *recording_pattern(ModeFilter filter);

// A name pattern compiled once, for every name of a folder scan; one that
// does not compile matches nothing.
class NamePattern {
public:
    explicit NamePattern(const char *pattern);
    ~NamePattern();
    NamePattern(const NamePattern &) = delete;
    NamePattern &operator=(const NamePattern &) = delete;
    bool matches(const char *name) const;

private:
    regex_t compiled{};
    bool compiledOk;
};

// The name matches the pattern; a pattern that does not compile matches
// nothing.
bool isMatchFileName(const char *pattern, const std::string &name);

// The texts a list item shows: "2013.01.02", "03:04:05" and the tag.
bool parseFileName(const std::string &name, std::string &date, std::string &time, std::string &tag);

// The start time of a recording from its name (local time); false when
// the name holds no valid time.
bool getFileNameTime(const std::string &name, time_t &time);

// The name behind the last '/'.
std::string base_name(const std::string &path);
