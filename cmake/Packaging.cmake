# What an installation holds, and the Debian package made from it (./package.sh runs
# cpack in a build folder configured with the prefix /usr).

# Gzipped without a time stamp, as Debian wants manual pages and changelogs.
function(orlevan_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(ORLEVAN_GZIPPED)
foreach(page orlevan orlevan-admin)
  orlevan_gzip(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  list(APPEND ORLEVAN_GZIPPED ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
orlevan_gzip(${CMAKE_SOURCE_DIR}/resources/package/changelog
  ${CMAKE_BINARY_DIR}/man/changelog.gz)
list(APPEND ORLEVAN_GZIPPED ${CMAKE_BINARY_DIR}/man/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_target(package_files ALL DEPENDS ${ORLEVAN_GZIPPED})

install(TARGETS orlevan orlevan-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The picture and report modules, found from the programs' folder as ../ORLEVAN_PKGLIBDIR
# (private modules, not libraries others link: no soname, outside the linker's path, so no
# ldconfig in the package's scripts).
install(TARGETS orlevan_pictures orlevan_report_module LIBRARY DESTINATION ${ORLEVAN_PKGLIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/fonts.conf ${ORLEVAN_STANDARD_IMAGES}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orlevan)
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/org.orlevan.Orlevan.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/org.orlevan.Orlevan.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_BINARY_DIR}/man/orlevan.1.gz ${CMAKE_BINARY_DIR}/man/orlevan-admin.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/resources/package/copyright ${CMAKE_BINARY_DIR}/man/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlevan)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlevan)
set(CPACK_PACKAGE_VENDOR "The Orlevan developers")
set(CPACK_PACKAGE_CONTACT "The Orlevan developers <orlevan@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Shared libraries as dpkg-shlibdeps finds them, and what the program loads by name:
# the Qt SQLite driver, libpq, libsodium and minizip (each loaded on its first use, so the
# programs do not link them), the CJK fonts its windows are designed in, Qt's Chinese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, libpq5, libsodium23, libminizip1, fonts-noto-cjk, fonts-arphic-uming, fontconfig, qt6-translations-l10n")
# Opens exported sheets and pictures in the desktop's programs; the Qt PostgreSQL driver
# for a database on a server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libqt6sql6-psql")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fabric database for garment engineers")
# The extended description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orlevan keeps a laboratory's fabric catalogue with photographs, and
the data that decide how a fabric is sewn: particulars, sewing
settings, fabric performance measurements and seam-pucker features
measured on seam images. It classifies the fabrics into seven
performance classes, which select their sewing parameters, and grades
seam pucker objectively and against standard images. The data lives
in one SQLite file with its image folder beside it. The user
interface is in Simplified Chinese.")
include(CPack)

# The desktop entry, the AppStream data and the installed layout are checked with every
# test run.
if(BUILD_TESTING)
  add_test(NAME package_desktop_entry COMMAND desktop-file-validate
    ${CMAKE_SOURCE_DIR}/resources/desktop/org.orlevan.Orlevan.desktop)
  # Hints count too: one that names two main categories puts the entry twice in a menu.
  set_tests_properties(package_desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION "hint:|warning:|error:")
  add_test(NAME package_metainfo COMMAND appstreamcli validate --no-net
    ${CMAKE_SOURCE_DIR}/resources/desktop/org.orlevan.Orlevan.metainfo.xml)
  add_test(NAME package_install_layout COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
    -DDEST=${CMAKE_BINARY_DIR}/install-check -DPKGLIBDIR=${ORLEVAN_PKGLIBDIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckInstallLayout.cmake)
endif()
