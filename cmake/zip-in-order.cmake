# A CPack post-build script for the ZIP generator: makes the zip again from
# the same staged files, added in byte order of their paths, with each
# entry's DOS date and time in UTC. Its times are SOURCE_DATE_EPOCH, which
# CPACK_PROJECT_CONFIG_FILE sets, and its owners and modes those of the
# staged files, as in CPack's own zip. Folders get no entry of their own:
# unzipping makes them for the files in them. It needs
# CPACK_INCLUDE_TOPLEVEL_DIRECTORY off, as the Windows zip has it.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1 OR CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
  message(FATAL_ERROR "zip-in-order.cmake makes one zip of the staged files, "
                      "without a top-level folder")
endif()

# GLOB_RECURSE sorts what it finds.
file(GLOB_RECURSE files LIST_DIRECTORIES false
     RELATIVE "${CPACK_TEMPORARY_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC
          "${CMAKE_COMMAND}" -E tar cf "${CPACK_PACKAGE_FILES}" --format=zip
          -- ${files}
  WORKING_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}"
  COMMAND_ERROR_IS_FATAL ANY)
