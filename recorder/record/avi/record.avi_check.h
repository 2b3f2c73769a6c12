// Consistency check and dump of a finished recording: every idx1 entry
// must point at a chunk of its tag and length, the header counts must match
// the index, and every video chunk must be followed by the FSH that
// describes it in the text stream before the next frame or the end.
#pragma once

#include <cstdio>

// Prints the header, the streams and (with index set) every idx1 entry.
// Returns 0, or -1 when the file cannot be parsed.
int avi_dump_file(const char *path, int index, FILE *out);

// Returns the number of problems found (each printed to report), or -1
// when the file cannot be parsed or has no index.
int avi_check_file(const char *path, FILE *report);
