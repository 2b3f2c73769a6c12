// Shared helpers of the program: the voltage table rows, memory figures,
// process and mount checks, shared memory, sysfs reads and the string
// splitter.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

constexpr int VOLT_TABLE_ROWS = 201;

// Shown voltage and threshold of row n (0..200); rows outside give row 0 or 200.
double get_volt_value(int n);
double get_volt_threshold(int n);

void set_event_busy(bool busy);
bool is_event_busy();

bool read_mem_status(int *rss, int *size);
int32_t get_mem_total();
void print_mem_usage();
bool is_process_alive(pid_t pid);
bool compare_file_name(const std::string &first, const std::string &second);

// Creates the segment if absent (mode 0666), attaches it and clears size
// bytes; null after "shmget Error" or "shmat Error".
void *get_shm(int key, size_t size);

bool get_sd_device(char *out, size_t out_len);
bool is_sd_mounted();
// Mounts the card (partition, else whole card), a few tries at most;
// true once it is mounted.
bool mount_sd();
bool mmc_mounted_and_check_readonly();

int32_t read_sysfs(const char *path, char *buffer, size_t size);
void split_string(const std::string &text, std::list<std::string> &out, const std::string &delimiters);
