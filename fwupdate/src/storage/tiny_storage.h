// The updater's reading of the TinyStorage record in raw NAND: only the
// first five words, in their older meaning.  The record is read, never
// written back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t TINY_OFF_MAGIC = 0;       // char[4] "MAVO"
constexpr size_t TINY_OFF_LANGUAGE = 4;    // int32
constexpr size_t TINY_OFF_UTC_OFFSET = 8;  // int32
constexpr size_t TINY_OFF_ISP_MAJOR = 12;  // int32
constexpr size_t TINY_OFF_ISP_MINOR = 16;  // int32
constexpr size_t TINY_UPDATER_FIELDS_END = 20;

// Language codes of the pictures: anything else is Korean.
constexpr int32_t LANGUAGE_ENGLISH = 1;
constexpr int32_t LANGUAGE_JAPANESE = 2;

struct UpdaterTiny {
    std::array<char, 4> magic{'M', 'A', 'V', 'O'};
    int32_t language = 0;
    int32_t utcOffset = 81;
    int32_t ispMajorVersion = 0;
    int32_t ispMinorVersion = 0;

    bool operator==(const UpdaterTiny &) const = default;
};

// The record as read: the fields of a whole record with the right magic,
// else the compiled defaults (valid false).
UpdaterTiny updater_tiny_decode(const std::vector<uint8_t> &bytes, bool &valid);

// Copies the record out of NAND into its working file and decodes it; the
// RAM copy keeps the defaults when the file cannot be read.  Logs the
// record as loaded.  False only when the working file cannot be opened.
bool tinyStorageToSysConfig(UpdaterTiny &tiny);
