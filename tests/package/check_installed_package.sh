#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs the
# C consumer twice: once through pkg-config, once through find_package.
# A cross build passes its C compiler (CFIT_CC), toolchain file
# (CFIT_TOOLCHAIN_FILE) and the emulator its programs run in (CFIT_RUN).
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name cfit.pc | head -n 1)")/..

cc=${CFIT_CC:-cc}
run=()
[ -n "${CFIT_RUN:-}" ] && run=("$CFIT_RUN")
cross=()
out_dir=$work
exe=
if [ -f "$prefix/bin/cfit.dll" ]; then
    # Windows finds cfit.dll beside the program.
    out_dir=$prefix/bin
    exe=.exe
fi
if [ -n "${CFIT_TOOLCHAIN_FILE:-}" ]; then
    # Only the installed package, not the build machine's .pc files; the
    # package directory named outright, as the toolchain confines searches
    # to the target's tree.
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
    cross=(--toolchain "$CFIT_TOOLCHAIN_FILE" -Dcfit_DIR="$libdir/cmake/cfit"
           -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out_dir")
fi

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror "$source_dir/consumer.c" -o "$out_dir/by_pkgconfig$exe" \
   $(pkg-config --cflags --libs cfit) -lm
LD_LIBRARY_PATH=$libdir "${run[@]}" "$out_dir/by_pkgconfig$exe"

cmake -S "$source_dir/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" "${cross[@]}" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
consumer=$work/consumer-build/consumer$exe
[ -n "$exe" ] && consumer=$out_dir/consumer$exe
LD_LIBRARY_PATH=$libdir "${run[@]}" "$consumer"
echo "installed package: pkg-config and find_package consumers passed"
