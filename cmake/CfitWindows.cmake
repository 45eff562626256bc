# Windows builds: the library is cfit.dll (import library libcfit.dll.a with
# MinGW, cfit.lib with MSVC), and the DLL and every program of the build go
# into one folder, bin/, so the programs find the DLL beside them.
if(NOT WIN32)
  return()
endif()

set(CMAKE_SHARED_LIBRARY_PREFIX "")
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()

# A cross build runs its programs (tests, GoogleTest discovery) under Wine,
# in a Wine prefix of its own inside the build tree.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CFIT_WINE NAMES wine64 wine HINTS /usr/lib/wine)
  find_program(CFIT_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine)
  if(CFIT_WINE AND CFIT_WINESERVER)
    set(CFIT_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
  else()
    message(STATUS "Wine not found: the Windows programs are built but cannot be run here")
  endif()
endif()
