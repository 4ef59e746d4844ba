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

install(TARGETS revstore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/revstore.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/revstore
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
if(REVSTORE_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
endif()
