# CLI11 of the build machine for a cross build (see host_headers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
cfit_host_header_target(CLI11::CLI11 CLI CLI.hpp)
