# The Debian package: `cpack -G DEB` in the build tree.  dpkg-shlibdeps
# derives the run-time dependencies from the binary itself, so the OpenSSL
# library package gets the name that the building release gives it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME revstore)
set(CPACK_PACKAGE_VENDOR "The revstore developers")
set(CPACK_PACKAGE_CONTACT "The revstore developers <revstore@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps the CRL database of a certificate store")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "revstore keeps the X.509 certificate revocation lists of a certificate
store, one CRL per numbered file.  It lists, adds, extracts and removes
them (BER or PEM), prints a full report of each, and selects them by slot,
address, e-mail address or key=value patterns, directly or through the
certificates of the store.  It refreshes the store from the distribution
points that certificates and CRLs name, tells whether certificates are
revoked, and exports the current CRLs for TLS servers, as one PEM file or
as a hashed directory.
.
The package ships an hourly refresh timer, not enabled, whose service runs
as an unprivileged, sandboxed system user, and a path unit that reloads a
server when the CRLs exported for it change.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time by its soname (platform/fetch/curl_library.h), so the
# binary does not name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
# The maintainer scripts make the refresh's user and the store
# (systemd-sysusers, systemd-tmpfiles) and keep the units' state as
# deb-systemd-helper keeps it for every packaged unit.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, \
systemd | systemd-standalone-sysusers | systemd-sysusers, \
systemd | systemd-standalone-tmpfiles | systemd-tmpfiles, \
init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
