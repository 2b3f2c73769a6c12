// Tagged entries of the power and mode history ("POWER" "LPSOF", "MODE"
// "ENTER-PARK" ...), written as info lines.
#pragma once

void power_log(const char *tag, const char *text);
