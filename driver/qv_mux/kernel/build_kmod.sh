#!/bin/sh
# Builds qv_mux_drv.ko in both configurations against a kernel headers tree
# and checks that modinfo lists the module parameters.
#   build_kmod.sh <headers tree or empty> <driver source dir> <output dir>
# Exit 77 (skipped) when no headers tree is installed.
set -eu
kdir=$1 src=$2 out=$3

if [ -z "$kdir" ] || [ ! -f "$kdir/Makefile" ]; then
	echo "SKIP: no kernel headers tree installed (package linux-headers-amd64)"
	exit 77
fi
for build in 720 1080; do
	dir=$out/kmod-$build
	rm -rf "$dir"
	mkdir -p "$dir"
	cp -r "$src/Kbuild" "$src/core" "$src/include" "$src/kernel" "$dir/"
	log=$dir/build.log
	if ! make -C "$kdir" M="$dir" QV_MUX_BUILD=$build modules >"$log" 2>&1; then
		cat "$log"
		echo "FAIL: $build build"
		exit 1
	fi
	if grep -E "warning:|error:" "$log"; then
		echo "FAIL: $build build has warnings"
		exit 1
	fi
	ko=$dir/qv_mux_drv.ko
	for parm in lcd_width lcd_height cvbs_gui; do
		modinfo -F parm "$ko" | grep -q "^$parm:" || { echo "FAIL: $build lacks $parm"; exit 1; }
	done
	[ "$(modinfo -F qv_mux_build "$ko")" = "$build" ] || { echo "FAIL: $build tag"; exit 1; }
	echo "OK: $ko"
done
