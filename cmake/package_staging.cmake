# Run by cpack once the files are staged, before it packs them: what only one kind of package
# holds. `cmake --install` installs neither, so a plain install has only the program's own files.
if(CPACK_GENERATOR STREQUAL "DEB")
    # Debian's lintian reads a package's overrides from the package itself. (Not file(INSTALL),
    # which would put it under DESTDIR, the staging folder, a second time.)
    file(COPY "${CPACK_OPERAZIONI_LINTIAN_OVERRIDES}"
         DESTINATION "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian/overrides")
endif()
