# What the command-line tests of the catalogue, the manual page, the
# completion and the package need to know about this tree.
if(NOT TARGET test_cli)
  return()
endif()

foreach(tool apropos groff bash dpkg dpkg-deb gzip lintian man mandb openssl setpriv
             systemd-analyze)
  string(MAKE_C_IDENTIFIER ${tool} var)
  string(TOUPPER ${var} var)
  find_program(REVSTORE_${var} ${tool})
  if(NOT REVSTORE_${var})
    set(REVSTORE_${var} "")
  endif()
endforeach()

# What the package's maintainer scripts call, which the package test's
# installation into a scratch system needs.
set(revstore_maintainer_tools 1)
foreach(tool systemd-sysusers systemd-tmpfiles deb-systemd-helper)
  string(MAKE_C_IDENTIFIER ${tool} var)
  find_program(REVSTORE_TOOL_${var} ${tool})
  if(NOT REVSTORE_TOOL_${var})
    set(revstore_maintainer_tools 0)
  endif()
endforeach()

# Fortification stays out of the sanitized and the debug builds
# (CMakeLists.txt), and lintian says so of their packages.
if(REVSTORE_HARDEN AND NOT REVSTORE_SANITIZE AND NOT REVSTORE_FUZZ
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(revstore_fortified 1)
else()
  set(revstore_fortified 0)
endif()

target_compile_definitions(test_cli PRIVATE
  REVSTORE_FORTIFIED=${revstore_fortified}
  REVSTORE_MAINTAINER_TOOLS=${revstore_maintainer_tools}
  REVSTORE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  REVSTORE_BUILD_DIR="${CMAKE_BINARY_DIR}"
  REVSTORE_CPACK="${CMAKE_CPACK_COMMAND}"
  REVSTORE_GROFF="${REVSTORE_GROFF}"
  REVSTORE_BASH="${REVSTORE_BASH}"
  REVSTORE_DPKG="${REVSTORE_DPKG}"
  REVSTORE_DPKG_DEB="${REVSTORE_DPKG_DEB}"
  REVSTORE_GZIP="${REVSTORE_GZIP}"
  REVSTORE_LINTIAN="${REVSTORE_LINTIAN}"
  REVSTORE_MAN="${REVSTORE_MAN}"
  REVSTORE_SYSTEMD_ANALYZE="${REVSTORE_SYSTEMD_ANALYZE}"
  REVSTORE_SETPRIV="${REVSTORE_SETPRIV}"
  REVSTORE_MANDB="${REVSTORE_MANDB}"
  REVSTORE_APROPOS="${REVSTORE_APROPOS}"
  REVSTORE_OPENSSL="${REVSTORE_OPENSSL}")
add_dependencies(test_cli catalogue)

# The package test builds and unpacks a whole package: the label
# "package" (beside "cli") lets a run pick it or leave it out with -LE.
# The file is read after the one that gtest discovery writes, when ctest
# loads the tests; a test that is not there is passed over.
set(package_labels ${CMAKE_BINARY_DIR}/package_labels.cmake)
file(WRITE ${package_labels}
  "set_tests_properties(Package.DebianPackage PROPERTIES\n"
  "  LABELS package TIMEOUT 600)\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR}/tests APPEND
             PROPERTY TEST_INCLUDE_FILES ${package_labels})
