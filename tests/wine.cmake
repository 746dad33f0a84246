# The tests of the Windows build, run under Wine on Linux.
#
# GoogleTest for MinGW-w64 is built from Debian's sources. Every test program
# runs through Wine with a Wine prefix of its own in the build tree, made by
# the build before any test program is linked, so that the tests never touch
# the user's own prefix and never meet Wine's first-start messages. The
# end-to-end tests are the Linux harness and tests, built for Linux as a
# project of their own (wine/), driving vorrandel.exe under Wine.

find_program(WINE_PROGRAM wine REQUIRED)
find_program(WINEBOOT_PROGRAM wineboot REQUIRED)
find_program(WINESERVER_PROGRAM wineserver REQUIRED)
find_program(SETARCH_PROGRAM setarch REQUIRED)
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest's sources, built for the Windows tests")

set(VORRANDEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Wine's own diagnostics off, and no offer to install .NET or HTML support.
set(wineEnvironment
    WINEPREFIX=${VORRANDEL_WINEPREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)

add_custom_command(
  OUTPUT ${VORRANDEL_WINEPREFIX}/system.reg
  COMMAND ${CMAKE_COMMAND} -E env ${wineEnvironment} ${WINEBOOT_PROGRAM} --init
  # The prefix is complete on disk once its server has ended.
  COMMAND ${CMAKE_COMMAND} -E env ${wineEnvironment} ${WINESERVER_PROGRAM}
          --wait
  COMMENT "Making the Wine prefix for the tests"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS ${VORRANDEL_WINEPREFIX}/system.reg)

set(BUILD_GMOCK OFF CACHE BOOL "")
set(INSTALL_GTEST OFF CACHE BOOL "")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)
# GoogleTest is not held to our warning flags.
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS "")
# Every test program links GoogleTest, so every one is linked, and its tests
# listed through Wine, after the prefix is made.
add_dependencies(gtest wine_prefix)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# vorrandel.exe must run on a bare 64-bit Windows 7 or later: it may import
# only from KERNEL32.dll and msvcrt.dll, none of the compiler's DLLs nor the
# Universal C runtime's, and only the functions that windows-imports.txt
# lists, each with a documented minimum of Windows 7 or older.
add_test(NAME vorrandel_exe_imports_only_listed_windows_7_functions
         COMMAND ${CMAKE_COMMAND}
                 -DOBJDUMP=${CMAKE_OBJDUMP}
                 -DEXE=$<TARGET_FILE:vorrandel>
                 -DLIST=${CMAKE_CURRENT_SOURCE_DIR}/windows-imports.txt
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows-imports.cmake)

# The zip, made as the package step makes it: the program with its texts
# for a Windows user, their line ends, and readmes that name only what the
# zip holds (see cmake/packaging.cmake).
add_test(NAME windows_zip_holds_the_program_and_its_texts_for_windows_users
         COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND}
                 -DCONFIG=${PROJECT_BINARY_DIR}/CPackConfig.cmake
                 -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/windows-zip
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows-zip.cmake)

# vorrandel.exe carries its manifest and its version: windres reads them
# back out of the executable as resource script text, one check a test.
set(resourceChecks
  "manifest_asks_for_long_paths"
  "longPathAware xmlns=[^>]*>true</longPathAware>"
  "manifest_runs_as_invoker"
  "requestedExecutionLevel level=\"\"asInvoker\"\""
  "manifest_supports_windows_7"
  "supportedOS Id=\"\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"\""
  "manifest_supports_windows_10_and_11"
  "supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\""
  "version_resource_names_the_product"
  "VALUE \"ProductName\", \"vorrandel\""
  "version_resource_has_the_project_version"
  "FILEVERSION ${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0.*VALUE \"ProductVersion\", \"${PROJECT_VERSION}\""
)
while(resourceChecks)
  list(POP_FRONT resourceChecks name pattern)
  add_test(NAME vorrandel_exe_${name}
           COMMAND ${CMAKE_RC_COMPILER} -i $<TARGET_FILE:vorrandel> -O rc)
  set_tests_properties(vorrandel_exe_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${pattern}")
endwhile()

# Test programs made from here on run under Wine, with the address space
# laid out without randomization: Wine needs fixed addresses of its own,
# which a randomized layout sometimes takes first, and then ends at once
# (see startChild in harness.cpp, which starts the end-to-end tests' Wine
# so).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${SETARCH_PROGRAM} -R ${CMAKE_COMMAND} -E env ${wineEnvironment}
    ${WINE_PROGRAM})

# Wine starts a server for the prefix with its first program and ends it
# once the last has ended; a program that starts while it ends fails with
# "wine client error:0: recvmsg: Connection reset by peer", on a loaded
# machine in about one run of ten of a test that starts the program many
# times. So every test that runs under Wine requires (FIXTURES_REQUIRED
# wine_server) one server, started before them all, that stays until a
# minute after the last program has ended; a server already there (one
# that a build step started) is ended first. No program runs then: the
# tests that would start one wait for this. The server outlives the test,
# so it is handed none of ctest's descriptors, which ctest would wait for.
add_test(NAME wine_server_stays_for_the_tests
         COMMAND ${CMAKE_COMMAND} -E env ${wineEnvironment} bash -c [[
"$0" -k 2>/dev/null
"$0" -w
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
done
exec "$0" -p60 </dev/null >/dev/null 2>&1
]] ${WINESERVER_PROGRAM})
set_tests_properties(wine_server_stays_for_the_tests PROPERTIES
                     FIXTURES_SETUP wine_server)
set(underWine PROPERTIES FIXTURES_REQUIRED wine_server)

# Starts vorrandel.exe as other Windows programs do: from a console left in
# another mode, with a console handle it may only write, or with the pipe of
# an MSYS2 or Cygwin terminal.
add_executable(windows_launcher windows_launcher.cpp)
target_link_options(windows_launcher PRIVATE -municode)

include(ExternalProject)
ExternalProject_Add(wine_end_to_end
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/wine
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/wine
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Debug
    -DVORRANDEL_WERROR=${VORRANDEL_WERROR}
    -DVORRANDEL_EXE=$<TARGET_FILE:vorrandel>
    -DWINDOWS_LAUNCHER=$<TARGET_FILE:windows_launcher>
    -DWINE_PROGRAM=${WINE_PROGRAM}
    -DVORRANDEL_WINEPREFIX=${VORRANDEL_WINEPREFIX}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS vorrandel windows_launcher wine_prefix)

# Its tests join this build's tests.
set(endToEndTests ${CMAKE_CURRENT_BINARY_DIR}/wine/CTestTestfile.cmake)
file(CONFIGURE OUTPUT wine_end_to_end_tests.cmake CONTENT [[
if(EXISTS "@endToEndTests@")
  include("@endToEndTests@")
else()
  add_test(wine_end_to_end_NOT_BUILT wine_end_to_end_NOT_BUILT)
endif()
]] @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/wine_end_to_end_tests.cmake)
