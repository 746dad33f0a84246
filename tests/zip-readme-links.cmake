cmake_minimum_required(VERSION 3.25)
# Fails when the README packed into the Windows zip links to a file that the
# zip does not hold. Run as
#   cmake -DREADME=<the zip's README.md> -DHELD="README.md;LICENSE" -P ...
file(READ "${README}" content)
# Brackets kept in list items would stop CMake from splitting the list.
string(REPLACE "](" " link(" content "${content}")
string(REGEX MATCHALL " link\\([^)]*\\)" links "${content}")
set(broken "")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^ link\\((.*)\\)$" "\\1" target "${link}")
  if(NOT target MATCHES "^(#|https?:)" AND NOT target IN_LIST HELD)
    list(APPEND broken "${target}")
  endif()
endforeach()
if(broken)
  message(FATAL_ERROR "${README} links to what the zip does not hold: "
                      "${broken}")
endif()
list(LENGTH links count)
message(STATUS "${README}: ${count} links, each within the zip or the page")
