# The Debian package: `cmake --build build --target package` writes
# build/quillon_VERSION_ARCH.deb with both programs, the desktop entry, the
# icon, the systemd user unit and the system unit (the machine-wide service,
# not enabled by installing; the maintainer scripts make its user). Installed under /usr, the program folder is
# not writable, so both programs keep their files in ~/.local/share/Quillon/.
include(GNUInstallDirs)
install(TARGETS quillon quillond RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/quillon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/quillond.service DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/quillond-system.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillon)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillon)

# Debian wants a compressed changelog in the doc folder (changelog.gz for a
# package that is its own upstream).
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
string(TIMESTAMP QUILLON_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/changelog
     "quillon (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Package built from the project's sources.\n\n"
     " -- Quillon maintainers <quillon@example.org>  ${QUILLON_CHANGELOG_DATE}\n")
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -f -k ${PROJECT_BINARY_DIR}/packaging/changelog)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillon maintainers <quillon@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client of a hosted port-mapping service")
set(CPACK_PACKAGE_DESCRIPTION
    "Signs in to a hosted port-mapping service, shows the port mappings of the\n"
    "account and keeps them open through a supervised frp client. quillon is the\n"
    "desktop window; quillond does the same without a display and comes with a\n"
    "systemd user unit, and with a system unit that keeps the tunnel for the whole\n"
    "machine before anybody signs in.")
string(JOIN " " CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The runtime dependencies are those of the shared libraries the programs
# actually link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# groupadd and useradd for the system service's user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS passwd)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
include(CPack)
