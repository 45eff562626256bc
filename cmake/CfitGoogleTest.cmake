# GoogleTest for the test programs. A native build uses the installed one;
# a cross build compiles it from source for the target (Debian's googletest
# package provides the sources in /usr/src/googletest).
set(CFIT_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the target when cross-compiling")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
elseif(NOT TARGET GTest::gtest_main)
  if(NOT EXISTS ${CFIT_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${CFIT_GOOGLETEST_SOURCE_DIR} "
                        "(Debian: apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${CFIT_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
include(GoogleTest)

# Registers the tests of one GoogleTest program. Natively each test is its
# own ctest test; under an emulator, where every process start is costly,
# the program runs once with all its tests. The tests of a stop's latency
# (their suites are named *Stop*) run alone: they time a return within
# 100 ms, which a machine busy with the other tests' large fits would not
# measure fairly.
function(cfit_add_gtest_program target label)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS ${label})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "-*Stop*.*"
                         PROPERTIES LABELS ${label})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "*Stop*.*"
                         PROPERTIES LABELS ${label} RUN_SERIAL TRUE)
  endif()
endfunction()
