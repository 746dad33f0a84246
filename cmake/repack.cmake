# A CPack post-build script: makes CPack's package again, from the same
# files, so that it holds nothing of the machine that built it. CPack runs it
# after it has made the package and before it copies it out. Times are
# SOURCE_DATE_EPOCH, which CPACK_PROJECT_CONFIG_FILE sets for CPack.
list(LENGTH CPACK_PACKAGE_FILES count)

if(CPACK_GENERATOR STREQUAL "ZIP")
  # CPack 3.25 adds the files to a zip in the order the file system lists
  # them, which differs from one file system to another, and libarchive
  # writes each entry's DOS date and time in the local time zone. The zip is
  # made again with its files in byte order of their paths, in UTC. Owners
  # and modes are those of the staged files, as in CPack's zip; folders get
  # no entry of their own (unzipping makes them for their files).
  if(NOT count EQUAL 1 OR CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
    message(FATAL_ERROR "repack.cmake makes one zip of the staged files, "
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

elseif(CPACK_GENERATOR STREQUAL "DEB")
  # CPack 3.25's .deb gives its three members the modes that the umask
  # leaves, and counts each folder in Installed-Size at the size its file
  # system reports (4096 bytes on ext4, less on tmpfs or xfs). dpkg-deb makes
  # it again from the same files, control file and md5sums: members with
  # fixed modes, entries in byte order and owned by root, and Installed-Size
  # counted as dpkg-gencontrol counts it, each file in KiB rounded up and 1
  # for each folder. The package has no maintainer scripts to carry over.
  if(NOT count EQUAL 1 OR CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
    message(FATAL_ERROR "repack.cmake makes one .deb of the staged files, "
                        "with no control files but control and md5sums")
  endif()
  find_program(DPKG_DEB dpkg-deb REQUIRED)
  # CPack's staging folder holds the files to install, in folders, beside
  # the control files and package members CPack made of them.
  set(staged "${CPACK_TEMPORARY_DIRECTORY}")
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/repack")
  file(REMOVE_RECURSE "${tree}")
  file(GLOB top LIST_DIRECTORIES true "${staged}/*")
  foreach(entry IN LISTS top)
    if(IS_DIRECTORY "${entry}")
      file(COPY "${entry}" DESTINATION "${tree}")
    endif()
  endforeach()

  set(kib 1) # the root folder
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${entry}" size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${staged}/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+\n*$" "Installed-Size: ${kib}\n"
         control "${control}")
  if(NOT control MATCHES "Installed-Size: ${kib}\n$")
    message(FATAL_ERROR "repack.cmake found no Installed-Size at the end of "
                        "CPack's control file")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  file(COPY "${staged}/md5sums" DESTINATION "${tree}/DEBIAN")

  # The folders that the umask made; the staged ones have the modes that
  # CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS gives them.
  file(CHMOD "${tree}" "${tree}/DEBIAN" PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  file(CHMOD "${tree}/DEBIAN/control" "${tree}/DEBIAN/md5sums" PERMISSIONS
       OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(REMOVE "${CPACK_PACKAGE_FILES}")
  execute_process(
    COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip
            --build "${tree}" "${CPACK_PACKAGE_FILES}"
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endif()
