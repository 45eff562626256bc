# Sourced by test.sh: the Windows stage. Installs the cross-compilers and
# Wine when missing, cross-builds cfit.dll, the cfit program and every test
# program for 64-bit Windows, and runs the whole suite under Wine with a
# Wine prefix inside the build tree (headless: no display is used).
# Needs root, cfit_ensure_packages and jobs from test.sh.

cfit_windows_suite() {
    local dir=$1
    cfit_ensure_packages "${CFIT_WINDOWS_PACKAGES[@]}"
    cmake -S "$root" -B "$dir" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCFIT_WERROR=ON -DCFIT_BUILD_BENCH=OFF -DCFIT_BUILD_PYTHON=OFF >/dev/null
    cmake --build "$dir" -j "$jobs"
    [ -x "$dir/wine-run" ] || { echo "no Wine wrapper in $dir: is wine64 installed?" >&2; return 1; }

    # The first start creates the prefix and starts Wine's services; timed
    # apart from the tests.
    local created=reused
    [ -d "$dir/wine-prefix" ] || created=created
    local started
    started=$(date +%s%N)
    "$dir/wine-run" cmd /c exit
    echo "Wine started in $((($(date +%s%N) - started) / 1000000)) ms (prefix $created)"

    local status=0
    # A program that hangs under Wine fails its test instead of the stage
    # waiting for ever.
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 || status=$?
    "$dir/wine-run" --stop
    return $status
}
