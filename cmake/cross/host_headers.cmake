# Makes an INTERFACE target for a header-only library of the build machine
# whose headers live in one folder under /usr/include: the folder is linked
# into the build tree, so the target's include path holds nothing else of
# the build machine's headers.
function(cfit_host_header_target target folder probe)
  if(TARGET ${target})
    return()
  endif()
  find_file(CFIT_HOST_${folder}_PROBE ${folder}/${probe} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT CFIT_HOST_${folder}_PROBE)
    message(FATAL_ERROR "${folder}/${probe} not found on the build machine")
  endif()
  get_filename_component(source ${CFIT_HOST_${folder}_PROBE} DIRECTORY)
  set(include_dir ${CMAKE_BINARY_DIR}/host-headers/${folder})
  file(MAKE_DIRECTORY ${include_dir})
  if(NOT EXISTS ${include_dir}/${folder})
    file(CREATE_LINK ${source} ${include_dir}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
endfunction()
