# Run by cpack once the files are staged: Debian's lintian overrides have no place in an .rpm.
if(CPACK_GENERATOR STREQUAL "RPM")
    file(REMOVE_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian")
endif()
