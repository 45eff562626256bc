# Sourced by the scripts: installs the Debian packages the build and the
# tests need, only those that are missing.
CFIT_PACKAGES=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
               libeigen3-dev libcli11-dev nlohmann-json3-dev libxml2-utils librsvg2-bin python3)
# The Python package and its tests.
CFIT_PACKAGES+=(python3-dev python3-numpy python3-scipy pybind11-dev python3-pybind11 python3-pytest
                python3-venv python3-setuptools python3-wheel python3-dask python3-distributed)
# The doc test's CommonMark renderer.
CFIT_PACKAGES+=(python3-markdown-it)
# The C# binding: Mono's compiler and runtime, and NUnit with its console runner.
CFIT_PACKAGES+=(mono-devel libnunit-cil-dev nunit-console)

# The Windows stage's own, installed only when it runs: the MinGW-w64
# cross-compilers, Wine and the GoogleTest sources built for the target.
CFIT_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 googletest)

# cfit_ensure_packages [PACKAGE...]: the packages named, or CFIT_PACKAGES.
cfit_ensure_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -gt 0 ] || wanted=("${CFIT_PACKAGES[@]}")
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# Packages of the fuzzing and thread-sanitizer stages (clang with its
# sanitizer and libFuzzer runtimes).
CFIT_FUZZ_PACKAGES=(clang libclang-rt-dev)

# The peers of bench/robust_peers.py (OpenCV and scikit-image), for the
# benchmark only: cfit_ensure_packages_from CFIT_BENCH_PACKAGES.
CFIT_BENCH_PACKAGES=(python3-opencv python3-skimage)

# Installs the missing packages of the named list (an array variable).
cfit_ensure_packages_from() {
    local -n list=$1
    cfit_ensure_packages "${list[@]}"
}
