// config.dat under dir/Configs ("/nand1" when dir is null): 0 or -1.
#pragma once

#include "system/core/system.config.h"

// A save replaces the file atomically, so a failed save keeps the old one.
int SaveConfigToStorage(const sys_config_t *record, const char *dir);
// Accepts only a whole image whose model name (with its terminator)
// equals the device's.
int LoadConfigFromStroage(sys_config_t *record, const char *dir);
// 1 when the card's config.dat differs from the record in use.
int config_compare_stored(void);
