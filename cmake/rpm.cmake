# The .rpm (cpack -G RPM, with Debian's rpm package): the files of the .deb but for Debian's own
# lintian overrides, which only the .deb gets, with the license file marked as the license.
# rpmlint's settings and overrides are in packaging/rpmlint.toml.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# An rpm summary starts with a capital, where a Debian synopsis does not.
set(CPACK_RPM_PACKAGE_SUMMARY "Sum, difference, product and quotient of two integers")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${long_description}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The system owns the manual's folders; the package owns only its own files and folder.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_USER_FILELIST "%license /usr/${CMAKE_INSTALL_DATADIR}/doc/operazioni/copyright")

# rpmbuild's settings:
# - the Packager tag, the contact of the .deb's Maintainer field;
# - no links under /usr/lib/.build-id, which the .deb does not have either;
# - two builds of one commit give the same bytes: the dates come from SOURCE_DATE_EPOCH (set by
#   cpack_options.cmake), and the build machine's name is left out; every file staged takes that
#   date, since rpm only clamps the newer ones, and a file older than the commit (a text not
#   generated again since an earlier build, a source file of an old checkout) would keep its own;
# - none of rpm's finishing scripts but that one: CPack has stripped the program and the texts
#   are compressed already, and some of those scripts fail under Debian's sh.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${CPACK_PACKAGE_CONTACT}"
    "%define _build_id_links none"
    "%define _buildhost reproducible"
    "%define use_source_date_epoch_as_buildtime 1"
    "%define clamp_mtime_to_source_date_epoch 1"
    "%define __os_install_post find %{buildroot} -exec touch -h -d @$SOURCE_DATE_EPOCH {} +")
