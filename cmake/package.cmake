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
    "revstore lists, adds, extracts and removes the X.509 certificate
revocation lists of a certificate store, one CRL per numbered file.  It
reads CRLs in BER or PEM form, writes them in either, prints a full report
of each, and selects them by slot number, IP address, e-mail address or
key=value patterns, directly or through the certificates of the store.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time by its soname (platform/fetch/curl_library.h), so the
# binary does not name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
