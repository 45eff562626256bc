# Installs the library, its headers, a CMake package (cfit::cfit) and cfit.pc.
include(CMakePackageConfigHelpers)

install(TARGETS cfit EXPORT cfitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(CFIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cfit)
install(EXPORT cfitTargets NAMESPACE cfit:: DESTINATION ${CFIT_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/cfitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cfitConfig.cmake INSTALL_DESTINATION ${CFIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cfitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cfitConfig.cmake ${PROJECT_BINARY_DIR}/cfitConfigVersion.cmake
  DESTINATION ${CFIT_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/cfit.pc.in ${PROJECT_BINARY_DIR}/cfit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cfit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
