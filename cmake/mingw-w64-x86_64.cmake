# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers, the
# ones with POSIX threads (package g++-mingw-w64-x86-64-posix). Everything is
# linked statically, so that the programs need nothing on Windows beyond the
# system's own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker leaves the PE header's time stamp at zero, so that an executable
# does not depend on when it was linked (CPack's strip later stamps the
# build's SOURCE_DATE_EPOCH; see cmake/packaging.cmake). A
# CMAKE_EXE_LINKER_FLAGS given on the command line replaces all of these.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
