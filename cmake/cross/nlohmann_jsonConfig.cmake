# nlohmann_json of the build machine for a cross build (see host_headers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
cfit_host_header_target(nlohmann_json::nlohmann_json nlohmann json.hpp)
