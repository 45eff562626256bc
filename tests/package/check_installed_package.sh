#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs the
# C consumer twice: once through pkg-config, once through find_package.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name cfit.pc | head -n 1)")/..

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -pedantic -Werror "$source_dir/consumer.c" -o "$work/by_pkgconfig" \
   $(pkg-config --cflags --libs cfit) -lm
LD_LIBRARY_PATH=$libdir "$work/by_pkgconfig"

cmake -S "$source_dir/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer-build/consumer"
echo "installed package: pkg-config and find_package consumers passed"
