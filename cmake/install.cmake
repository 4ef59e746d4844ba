# Installation under the GNU directories, and a build tree laid out the
# same way: the binary in bin/ with the catalogue in share/locale beside it,
# so that the binary finds its catalogue relative to its own path both here
# and under whatever prefix it is installed or unpacked.
include(GNUInstallDirs)

file(RELATIVE_PATH revstore_localedir_from_bindir
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LOCALEDIR})
set(REVSTORE_BUILD_BINDIR ${CMAKE_BINARY_DIR}/bin)
get_filename_component(REVSTORE_BUILD_LOCALEDIR
  ${REVSTORE_BUILD_BINDIR}/${revstore_localedir_from_bindir} ABSOLUTE)

target_compile_definitions(revstore PRIVATE
  REVSTORE_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}"
  REVSTORE_LOCALEDIR_FROM_BINDIR="${revstore_localedir_from_bindir}")
set_target_properties(revstore PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${REVSTORE_BUILD_BINDIR})
# build/revstore stays the name to run; a symbolic link, since the binary
# finds its catalogue from the path that the link resolves to.
add_custom_command(TARGET revstore POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink bin/revstore ${CMAKE_BINARY_DIR}/revstore
  VERBATIM)

# Debian policy wants the manual page and the changelog compressed, without
# a time stamp in the gzip header so that builds stay reproducible.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(revstore_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9nc \"$2\" >\"$3\"" sh ${GZIP_EXECUTABLE} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(revstore_manpage_gz ${CMAKE_BINARY_DIR}/share/man/man1/revstore.1.gz)
set(revstore_changelog_gz ${CMAKE_BINARY_DIR}/share/doc/revstore/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/share/man/man1 ${CMAKE_BINARY_DIR}/share/doc/revstore)
revstore_gzip(${PROJECT_SOURCE_DIR}/revstore.1 ${revstore_manpage_gz})
revstore_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${revstore_changelog_gz})
add_custom_target(compressed_docs ALL DEPENDS ${revstore_manpage_gz} ${revstore_changelog_gz})

install(TARGETS revstore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${revstore_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${revstore_changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/completion/revstore
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The default store, which the binary opens when CERTLIB_DIR is unset, and
# the refresh's system user that owns its crls/: made by the package's
# postinst (and at every boot) from these files, so that dpkg owns none of
# the store's directories and keeps quiet about them on remove and purge,
# which leave them with the CRLs and certificates in them.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers.conf
        DESTINATION lib/sysusers.d RENAME revstore.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tmpfiles.conf
        DESTINATION lib/tmpfiles.d RENAME revstore.conf)

# The hourly refresh, shipped for systemd and enabled by the administrator,
# and the reload of a server when its export changed, shipped likewise.
# The service names the binary under the prefix that the installation
# uses, which for a package is known only when it is made.
configure_file(${CMAKE_CURRENT_LIST_DIR}/unit_at_install.cmake.in
               ${CMAKE_BINARY_DIR}/units/unit_at_install.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/units/unit_at_install.cmake)
install(FILES ${CMAKE_BINARY_DIR}/units/revstore-refresh.service
              ${PROJECT_SOURCE_DIR}/packaging/revstore-refresh.timer
              ${PROJECT_SOURCE_DIR}/packaging/revstore-reload@.path
              ${PROJECT_SOURCE_DIR}/packaging/revstore-reload@.service
        DESTINATION lib/systemd/system)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
if(REVSTORE_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
endif()
