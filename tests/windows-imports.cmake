# Fails unless the Windows executable EXE imports only functions that LIST
# (windows-imports.txt) allows, as objdump -p reads its import table:
#
#   cmake -DOBJDUMP=objdump -DEXE=vorrandel.exe -DLIST=windows-imports.txt
#         -P windows-imports.cmake
#
# It names each import or list line at fault: an import that LIST does not
# hold, a DLL other than KERNEL32.dll and msvcrt.dll (a DLL of the Universal
# C runtime, api-ms-win-crt-*, called so), and a LIST line whose Windows
# version is newer than Windows 7. An import it cannot read, or no import
# table at all, fails it too, so that nothing passes unread.

cmake_minimum_required(VERSION 3.25)

foreach(variable OBJDUMP EXE LIST)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "usage: cmake -DOBJDUMP=objdump -DEXE=program.exe "
                        "-DLIST=windows-imports.txt -P windows-imports.cmake")
  endif()
endforeach()

# Windows releases as the documentation names them, oldest first.
set(windows 2000 XP Vista 7 8 8.1 10 11)
list(FIND windows 7 newestAllowed)
# The only DLLs the program may load, ones that every Windows has; in upper
# case, as Windows compares DLL names regardless of case, and so does this.
set(allowedDlls KERNEL32.DLL MSVCRT.DLL)
set(problems "")

# The list: "DLL FUNCTION Windows VERSION", then maybe a note in parentheses.
set(listed "")
file(STRINGS "${LIST}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^(#|$)")
    continue()
  endif()
  if(NOT line MATCHES
     "^([^ ]+) ([^ ]+) Windows (2000|XP|Vista|7|8\\.1|8|10|11)( \\(.*\\))?$")
    list(APPEND problems
         "${LIST}: not 'DLL FUNCTION Windows VERSION': ${line}")
    continue()
  endif()
  set(version ${CMAKE_MATCH_3})
  string(TOUPPER "${CMAKE_MATCH_1}" dll)
  set(import "${dll} ${CMAKE_MATCH_2}")
  list(FIND windows ${version} age)
  if(age GREATER newestAllowed)
    list(APPEND problems
         "${LIST}: needs Windows ${version}, newer than Windows 7: ${line}")
  endif()
  if(NOT dll IN_LIST allowedDlls)
    list(APPEND problems
         "${LIST}: only KERNEL32.dll and msvcrt.dll may be listed: ${line}")
  endif()
  if(import IN_LIST listed)
    list(APPEND problems "${LIST}: listed twice: ${line}")
  endif()
  list(APPEND listed "${import}")
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${EXE}"
                OUTPUT_VARIABLE dump ERROR_VARIABLE error RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${error}")
endif()

# Delay-loaded imports sit in a table of their own, which objdump does not
# list: there must be none.
if(NOT dump MATCHES "\nEntry d 0+ 0+ Delay Import Directory")
  list(APPEND problems
       "${EXE} has a delay-load import table, which this check cannot read")
endif()

# The import table runs from its heading to the next section's heading.
string(FIND "${dump}" "\nThe Import Tables" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${OBJDUMP} -p shows no import table in ${EXE}")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${dump}" ${start} -1 table)
string(FIND "${table}" "\nThe " end)
string(SUBSTRING "${table}" 0 ${end} table)

# In it, a line "\tDLL Name: NAME" starts each DLL, "\tvma: ..." heads its
# functions, and "\tADDRESS\t HINT  FUNCTION" is one function.
set(dll "")
set(dllKey "")
set(imported 0)
string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    set(dll "${CMAKE_MATCH_1}")
    string(TOUPPER "${dll}" dllKey)
    if(dllKey MATCHES "^API-MS-WIN-CRT-")
      list(APPEND problems "${EXE} imports ${dll}, a part of the Universal C \
runtime, which Windows 7 has only once an update installs it: the program \
must be built against msvcrt.dll")
    elseif(NOT dllKey IN_LIST allowedDlls)
      list(APPEND problems "${EXE} imports ${dll}: only KERNEL32.dll and \
msvcrt.dll, which every Windows has, may be imported")
    endif()
  elseif(line MATCHES "^\tvma:") # the heading of a DLL's functions
  elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([A-Za-z0-9_]+)$")
    math(EXPR imported "${imported} + 1")
    set(import "${dllKey} ${CMAKE_MATCH_1}")
    # A DLL that may not be imported at all is named once, above.
    if(dllKey IN_LIST allowedDlls AND NOT import IN_LIST listed)
      list(APPEND problems "${EXE} imports ${dll} ${CMAKE_MATCH_1}, which \
${LIST} does not list: add it with the minimum Windows version that its \
documentation names")
    endif()
  elseif(line MATCHES "^\t")
    list(APPEND problems "${EXE}: cannot read this import of ${dll} (one by \
ordinal, or objdump's format changed): ${line}")
  endif()
endforeach()
if(imported EQUAL 0)
  list(APPEND problems
       "${EXE}: no imported function found in the output of ${OBJDUMP} -p")
endif()

if(problems)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${EXE}: ${count} import problem(s), named above")
endif()
message(STATUS "${EXE}: all ${imported} imports are listed in ${LIST}, "
               "none newer than Windows 7")
