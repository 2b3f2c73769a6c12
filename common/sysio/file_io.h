// File access by device path (mapped by the platform seam).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The host path of a device path; empty when the seam refuses it.
std::string host_path(const char *path);
bool file_exists(const char *path);
// Reads at most max bytes; false when the file cannot be opened or read.
bool read_file_bytes(const char *path, std::vector<uint8_t> &out, size_t max);
// Writes the bytes to path.tmp, syncs it, renames it over path and syncs
// the folder, so a power cut leaves either the old or the new file whole.
bool write_file_atomic(const char *path, const uint8_t *data, size_t length);
// Writes the bytes (create/truncate) and syncs them.
bool write_file_synced(const char *path, const uint8_t *data, size_t length);
