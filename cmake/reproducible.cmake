# Builds that anyone can repeat bit for bit, wherever the source tree lies and
# whenever they run (.ci/reproducible proves it for the Debian package and the
# Windows zip).
#
# One time stands for the whole build, VORRANDEL_SOURCE_DATE_EPOCH, taken when
# CMake configures: SOURCE_DATE_EPOCH from the environment when it is set (a
# distribution's builder sets it), else the time of the last commit, else, in
# a source tree without git, the modification time of the change log, which
# an unpacked source archive keeps. cmake/packaging.cmake hands it to CPack.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VORRANDEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE VORRANDEL_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
  if(NOT VORRANDEL_SOURCE_DATE_EPOCH)
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/packaging/changelog"
         VORRANDEL_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT VORRANDEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: "
                      "'${VORRANDEL_SOURCE_DATE_EPOCH}'")
endif()

# The compiler and the linker see that time, so that nothing they stamp
# (__DATE__, __TIME__, a PE header's time) depends on when the build ran.
foreach(step IN ITEMS COMPILER LINKER)
  set(CMAKE_CXX_${step}_LAUNCHER
      "${CMAKE_COMMAND}" -E env
      "SOURCE_DATE_EPOCH=${VORRANDEL_SOURCE_DATE_EPOCH}"
      ${CMAKE_CXX_${step}_LAUNCHER})
endforeach()

# Optimised builds, the ones that are shipped, name no folder of the machine
# that built them: __FILE__ and debug information give the source and build
# trees as ".", so a debugger finds the sources from the source tree. Debug
# builds keep full paths, for a debugger started anywhere. (When two maps
# match, GCC takes the last and clang the longest: the build tree wins.)
if(NOT MSVC)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
endif()
