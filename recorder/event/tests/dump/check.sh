#!/bin/bash
# check.sh NMEA_DUMP LOG GOLDEN: the dump of LOG must match GOLDEN byte for
# byte, and the tool must end with status 0.
set -o pipefail
"$1" "$2" | diff -u "$3" -
