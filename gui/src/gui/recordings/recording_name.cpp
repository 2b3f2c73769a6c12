/*
 * Tests recording names and takes them apart. A regular expression decides which names are
 * admitted, while name_fields() splits a name for both parseFileName() and getFileNameTime().
 * These two check only the fields they use, so they also accept names the patterns would refuse.
 */
#include "gui/recordings/recording_name.h"

#include <cstring>
#include <list>
#include <vector>

#include "sysio/tools.h"

namespace {

constexpr size_t kFieldMax = 31;

// The name without its extension, split at '-' and '_', each field cut to
// the 31 characters of the name buffers.
std::vector<std::string> name_fields(const std::string &name)
{
    // Without a dot, rfind() gives npos and substr() takes the whole name.
    const size_t dot = name.rfind('.');
    std::list<std::string> parts;
    split_string(name.substr(0, dot), parts, "-_");
    std::vector<std::string> fields;
    for (const std::string &part : parts)
        fields.push_back(part.substr(0, kFieldMax));
    return fields;
}

}  // namespace

const char *recording_pattern(ModeFilter filter)
{
    switch (filter) {
    case ModeFilter::Driving: return "^[0-9]{8}-[0-9]{6}_(DRV|EVT|MOT|KEP|LAP|CAM)_D[0-9]{1}\\.avi$";
    case ModeFilter::Parking: return "^[0-9]{8}-[0-9]{6}_(DRV|EVT|MOT|KEP|LAP|CAM)_P[0-9]{1}\\.avi$";
    case ModeFilter::Both: break;
    }
    return "^[0-9]{8}-[0-9]{6}_(DRV|EVT|MOT|KEP|LAP|CAM)_(D|P)[0-9]{1}\\.avi$";
}

NamePattern::NamePattern(const char *pattern)
    : compiledOk(regcomp(&compiled, pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0)
{}

NamePattern::~NamePattern()
{
    // After a failed regcomp() there is no valid pattern to free.
    if (compiledOk)
        regfree(&compiled);
}

bool NamePattern::matches(const char *name) const
{
    return compiledOk && regexec(&compiled, name, 0, nullptr, 0) == 0;
}

bool isMatchFileName(const char *pattern, const std::string &name)
{
    return NamePattern(pattern).matches(name.c_str());
}

bool parseFileName(const std::string &name, std::string &date, std::string &time, std::string &tag)
{
    const std::vector<std::string> fields = name_fields(name);
    // These lengths leave at least one character for the last part of the date and of the time.
    if (fields.size() < 3 || fields[0].size() < 7 || fields[1].size() < 5)
        return false;
    date = fields[0].substr(0, 4) + '.' + fields[0].substr(4, 2) + '.' + fields[0].substr(6);
    time = fields[1].substr(0, 2) + ':' + fields[1].substr(2, 2) + ':' + fields[1].substr(4);
    tag = fields[2];
    return true;
}

bool getFileNameTime(const std::string &name, time_t &time)
{
    const std::vector<std::string> fields = name_fields(name);
    if (fields.size() < 2)
        return false;
    const std::string stamp = fields[0] + fields[1];
    struct tm broken;
    // strptime() sets only the fields it parses, so the rest must start at zero.
    memset(&broken, 0, sizeof broken);
    const char *end = strptime(stamp.c_str(), "%Y%m%d%H%M%S", &broken);
    // Text left over after the seconds makes the name invalid: "20130102" and "030405" join to
    // exactly the 14 digits needed.
    if (!end || *end != '\0')
        return false;
    time = mktime(&broken);
    // mktime() returns -1 when it fails.
    return time >= 0;
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
