// A registry of named method tables: the rows built into this library and
// those that backend libraries linked into the program register while the
// program starts.  Constant-initialised, so a registration made from any
// other file's start-up finds it ready.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>

template <class Ops, const char *const Ops::*Name, size_t Capacity = 8>
class platform_rows {
public:
    template <class... Builtin>
    constexpr explicit platform_rows(const Builtin *...builtin)
        : rows_{builtin...}, count_(sizeof...(builtin))
    {
        static_assert(sizeof...(builtin) <= Capacity, "more built-in rows than room");
    }

    // 0, or -1 with errno EEXIST (the name is taken) or ENOSPC.
    int add(const Ops *ops)
    {
        if (find(ops->*Name)) {
            errno = EEXIST;
            return -1;
        }
        if (count_ == Capacity) {
            errno = ENOSPC;
            return -1;
        }
        rows_[count_++] = ops;
        return 0;
    }

    const Ops *find(const char *name) const
    {
        for (size_t i = 0; i < count_; ++i)
            if (strcmp(rows_[i]->*Name, name) == 0)
                return rows_[i];
        return nullptr;
    }

private:
    const Ops *rows_[Capacity];
    size_t count_;
};
