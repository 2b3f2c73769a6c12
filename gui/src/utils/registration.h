// A registration run at static initialisation from the registering source
// file: DASHUI_REGISTRATION(prefix) = register_something(...); names a flag
// of its own on each line.
#pragma once

#define DASHUI_REGISTRATION_JOIN2(a, b) a##b
#define DASHUI_REGISTRATION_JOIN(a, b) DASHUI_REGISTRATION_JOIN2(a, b)
#define DASHUI_REGISTRATION(prefix) static const bool DASHUI_REGISTRATION_JOIN(prefix, __LINE__)
