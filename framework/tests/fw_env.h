// Shared test set-up: one headless framework per test process, running in
// a temporary theme tree.
#pragma once

#include <functional>
#include <string>

// Writes a file below the tree (folders are made).
void writeTreeFile(const std::string &path, const std::string &text);
// Polls pred every 2 ms for up to ms milliseconds.
bool eventually(const std::function<bool()> &pred, int ms = 20000);
