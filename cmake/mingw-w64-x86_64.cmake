# Cross-compiling for 64-bit Windows with the MinGW-w64 compilers of the
# POSIX thread model (thread_local and std::thread need it):
#   cmake -S . -B out/windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CFIT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CFIT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CFIT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CFIT_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW-w64 tree only; programs of the
# build machine (objdump, python) stay usable.
set(CMAKE_FIND_ROOT_PATH /usr/${CFIT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries of the build machine serve the target as well.
# Eigen's package names only its own include folder; CLI11 and nlohmann_json
# name the machine's whole /usr/include, so they come through packages of
# our own that expose just their headers.
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen3 package of the build machine")
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross CACHE PATH "CLI11 headers of the build machine")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross CACHE PATH "nlohmann_json headers of the build machine")

# The GCC, C++ and winpthreads runtimes are linked into every module, so a
# program needs only cfit.dll and the DLLs that ship with Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
