// The debug switches files of both GUI programs:
//   <debug><function name="active"><func name=... enable=.../></function></debug>
// Each program keeps its own switches; the walk over the file is shared.
#pragma once

#include <functional>

// Which <function name="active"> elements are applied: the first one only,
// or every one in document order.
enum class ActiveFunctions { First, Every };

// Hands the name and enable attributes of each <func> to set, in document
// order (a missing enable is ""; a func without a name is skipped).  A
// missing file applies nothing; a file that cannot be parsed is reported
// and applies nothing; a root other than <debug> is reported and its
// switches are applied all the same.
void read_debug_switches(const char *path, ActiveFunctions which,
                         const std::function<void(const char *name, const char *enable)> &set);
