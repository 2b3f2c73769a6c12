// config.dat's image.  Bytes the record does not hold are written as 0.
#pragma once

#include "system/core/system.config.h"

void config_encode(const sys_config_t *record, uint8_t image[SYS_CONFIG_SIZE]);
void config_decode(const uint8_t image[SYS_CONFIG_SIZE], sys_config_t *record);
void config_print(const sys_config_t *record);
