cmake_minimum_required(VERSION 3.25)
# Makes the Windows zip as the package step makes it, in SCRATCH, and fails
# unless it holds what a Windows user is given: exactly vorrandel.exe,
# README.txt, README.md and LICENSE.txt; every text with CR LF line ends
# and README.txt in plain ASCII; and readmes that name, of the files beside
# them, only what the zip holds. Run as
#   cmake -DCPACK=<cpack> -DCONFIG=<the build's CPackConfig.cmake>
#         -DSCRATCH=<a folder of its own> -P windows-zip.cmake
set(texts README.md README.txt LICENSE.txt)
set(members LICENSE.txt README.md README.txt vorrandel.exe)

file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
  COMMAND "${CPACK}" --config "${CONFIG}" -B "${SCRATCH}/package"
  OUTPUT_VARIABLE packing ERROR_VARIABLE packing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${packing}")
endif()
file(GLOB zip "${SCRATCH}/package/*.zip")
list(LENGTH zip zips)
if(NOT zips EQUAL 1)
  message(FATAL_ERROR "cpack made ${zips} zips in ${SCRATCH}/package")
endif()

set(unpacked "${SCRATCH}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}"
  WORKING_DIRECTORY "${unpacked}"
  COMMAND_ERROR_IS_FATAL ANY)
# GLOB_RECURSE sorts what it finds.
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${unpacked}"
     "${unpacked}/*")
if(NOT found STREQUAL members)
  message(FATAL_ERROR "the zip holds \"${found}\", not \"${members}\"")
endif()

# Each text's bytes as two hex digits each, every one with a space before
# and after it: file(READ) of text would hide the carriage returns.
function(readBytes file result)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" " \\1 " bytes "${hex}")
  set(${result} "${bytes}" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(text IN LISTS texts)
  readBytes("${unpacked}/${text}" bytes)
  # Once every CR LF is taken out, no CR and no LF may be left; and the
  # last line ends too.
  string(REPLACE " 0d  0a " "" alone "${bytes}")
  if(alone MATCHES " 0[ad] " OR NOT bytes MATCHES " 0d  0a $")
    list(APPEND problems "${text}: a line that does not end in CR LF")
  endif()
endforeach()

# Printable ASCII, CR and LF, and nothing else.
readBytes("${unpacked}/README.txt" bytes)
if(bytes MATCHES " ([89a-f].|0[0-9bcef]|1.|7f) ")
  list(APPEND problems "README.txt: bytes that are not printable ASCII")
endif()

# README.md links to files as Markdown does: [text](target). Brackets kept
# in list items would stop CMake from splitting the list.
file(READ "${unpacked}/README.md" markdown)
string(REPLACE "](" " link(" markdown "${markdown}")
string(REGEX MATCHALL " link\\([^)]*\\)" links "${markdown}")
set(named "")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^ link\\((.*)\\)$" "\\1" target "${link}")
  if(NOT target MATCHES "^(#|https?:)")
    list(APPEND named "README.md -> ${target}")
  endif()
endforeach()
# README.txt names the files beside it as they are called in the zip,
# README.md and LICENSE.txt: a name in capitals with its extension. Names
# in lower case are the user's own (answers.txt) or the program's.
file(READ "${unpacked}/README.txt" plain)
string(REGEX MATCHALL "[A-Z][A-Z0-9_]*\\.[a-z]+" documents "${plain}")
foreach(document IN LISTS documents)
  list(APPEND named "README.txt -> ${document}")
endforeach()
foreach(reference IN LISTS named)
  string(REGEX REPLACE "^.* -> " "" target "${reference}")
  if(NOT target IN_LIST members)
    list(APPEND problems "${reference}, which the zip does not hold")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "${zip}:\n  ${problems}")
endif()
list(LENGTH named count)
message(STATUS "${zip}: ${members}; ${count} references to files, each "
               "within the zip")
