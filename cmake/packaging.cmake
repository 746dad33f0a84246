# Installation and packages.
#
# Windows: a flat package, vorrandel.exe at the top beside README.txt (the
# program's use, for a Windows user), README.md (the users' README, for
# every system) and LICENSE.txt, and CPack makes a ZIP of it. The
# contributors' guide stays with the sources: it is of no use without them.
#
# Elsewhere: the usual Unix layout, bin/vorrandel and the manual page in
# share/man/man1, with the licence and the change log in share/doc/vorrandel;
# on Linux CPack makes a Debian package of it.

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME vorrandel)
set(CPACK_PACKAGE_VENDOR "The vorrandel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write a text in front of every folder name in a directory")
set(CPACK_PACKAGE_DESCRIPTION
    "vorrandel is an interactive console program that writes the same text in
front of the name of every folder directly inside the working directory. It
asks for the text, keeps only ASCII letters, digits, hyphen, underscore and
space, shows the new name of every folder, warns that the change is final and
waits for ENTER before it renames the folders one by one, in byte order.
.
It never overwrites an existing file or folder, stops at the first rename
that fails, and leaves files and symbolic links alone.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# Packages that anyone can rebuild bit for bit. CPack reads this file before
# it makes any package, and then works with the build's time (see
# cmake/reproducible.cmake) as SOURCE_DATE_EPOCH: CMake 3.25's archive writer
# gives every entry of the .deb and the zip that time and leaves the time out
# of the gzip headers, and the MinGW strip run for CPACK_STRIP_FILES stamps it
# in the PE header instead of the current time. What CPack still takes from
# the machine (the zip's order and time zone, the .deb's umask and folder
# sizes), cmake/repack.cmake takes out again.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake")
file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT
     "set(ENV{SOURCE_DATE_EPOCH} @VORRANDEL_SOURCE_DATE_EPOCH@)\n" @ONLY)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/repack.cmake")

if(WIN32)
  # vorrandel.exe is linked statically (see the MinGW toolchain file), so
  # the zip needs no DLL beside it.
  install(TARGETS vorrandel RUNTIME DESTINATION .)
  # Windows opens a file on a double click by its extension, and Notepad
  # before Windows 10 1809 shows a text whose lines end in a line feed alone
  # as one long line: the zip's texts carry an extension Windows knows and
  # end their lines in CR LF. The sources, and their names in the zip, in
  # the same order. They are made anew whenever CMake runs, and CMake runs
  # again when one changes.
  set(zipSources README.md packaging/README.txt LICENSE)
  set(zipNames README.md README.txt LICENSE.txt)
  foreach(source name IN ZIP_LISTS zipSources zipNames)
    set(path "${PROJECT_SOURCE_DIR}/${source}")
    file(READ "${path}" content)
    # A link to a file the zip holds names it as the zip does; a link to any
    # other file (the contributors' guide, say) becomes its text alone, so
    # the README words such a link to read true without it; links within
    # the page and to the web stay. A link's text holds no bracket and no
    # line end.
    string(REGEX MATCHALL "\\[[^][\n]*\\]\\([^)\n]*\\)" links "${content}")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target
                           "${link}")
      string(REGEX REPLACE "^\\[([^]]*)\\].*$" "\\1" words "${link}")
      list(FIND zipSources "${target}" held)
      if(held GREATER_EQUAL 0)
        list(GET zipNames ${held} zipTarget)
        string(REPLACE "${link}" "[${words}](${zipTarget})" content
                       "${content}")
      elseif(NOT target MATCHES "^(#|https?:)")
        string(REPLACE "${link}" "${words}" content "${content}")
      endif()
    endforeach()
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${PROJECT_BINARY_DIR}/crlf/${name}" "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    install(FILES "${PROJECT_BINARY_DIR}/crlf/${name}" DESTINATION .)
  endforeach()

  set(CPACK_GENERATOR ZIP)
  # Unzipping gives the program, the readmes and the licence directly.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS vorrandel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

  # Manual pages and change logs are installed gzip-compressed, without a
  # name or a time stamp in the header, so that the files are reproducible.
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(compressed "${PROJECT_BINARY_DIR}/compressed")
  foreach(source IN ITEMS man/vorrandel.1 packaging/changelog)
    get_filename_component(name "${source}" NAME)
    add_custom_command(
      OUTPUT "${compressed}/${name}.gz"
      COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${source}"
              "${compressed}/${name}"
      COMMAND "${GZIP_EXECUTABLE}" -9 -n -f "${compressed}/${name}"
      DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
      COMMENT "Compressing ${source}"
      VERBATIM)
    list(APPEND compressedFiles "${compressed}/${name}.gz")
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressedFiles})

  install(FILES "${compressed}/vorrandel.1.gz"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${compressed}/changelog.gz" packaging/copyright
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER
      "The vorrandel developers <vorrandel@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
