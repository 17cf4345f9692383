# The desktop entry, the manual page, the copyright and changelog, and the
# Debian package of the installed client. The executable, the client bundle
# and the icon are installed where they are built (src/app, tools/bundle);
# `cmake --install` lays out:
#   bin/tavra-client
#   share/tavra/{client-bundle.pb,client-bundle.json,assets/}
#   share/applications/tavra-client.desktop
#   share/icons/hicolor/<size>x<size>/apps/tavra-client.png
#   share/man/man6/tavra-client.6.gz
#   share/doc/tavra-client/{copyright,changelog.Debian.gz}

# Who answers for the package: its Maintainer field, the upstream contact in
# the copyright file and the signature of the changelog entries.
set(TAVRA_PACKAGE_MAINTAINER "Tavra developers <packages@tavra.example>" CACHE STRING
    "Maintainer of the Debian package (Name <e-mail>)")
# The Debian revision of this upstream version; the changelog's newest entry
# must name both.
set(TAVRA_PACKAGE_REVISION 1)
set(tavra_package_version ${PROJECT_VERSION}-${TAVRA_PACKAGE_REVISION})

set(tavra_dist ${PROJECT_SOURCE_DIR}/dist)
set(tavra_docs ${PROJECT_BINARY_DIR}/package-docs)
file(STRINGS ${tavra_dist}/changelog tavra_changelog_top LIMIT_COUNT 1)
if(NOT tavra_changelog_top MATCHES "^tavra-client \\(${tavra_package_version}\\) ")
    message(FATAL_ERROR "dist/changelog must begin with an entry for "
        "tavra-client (${tavra_package_version}); it begins: ${tavra_changelog_top}")
endif()
configure_file(${tavra_dist}/copyright ${tavra_docs}/copyright @ONLY)
configure_file(${tavra_dist}/changelog ${tavra_docs}/changelog.Debian @ONLY)
configure_file(${tavra_dist}/tavra-client.6 ${tavra_docs}/tavra-client.6 @ONLY)
# Compressed as Debian ships them: the best ratio, and no name or time stamp in
# the header, so the same sources make the same bytes.
find_program(TAVRA_GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT ${tavra_docs}/changelog.Debian.gz ${tavra_docs}/tavra-client.6.gz
    COMMAND ${TAVRA_GZIP} -9nkf changelog.Debian tavra-client.6
    DEPENDS ${tavra_docs}/changelog.Debian ${tavra_docs}/tavra-client.6
    WORKING_DIRECTORY ${tavra_docs}
    VERBATIM)
add_custom_target(tavra_package_docs ALL
    DEPENDS ${tavra_docs}/changelog.Debian.gz ${tavra_docs}/tavra-client.6.gz)

install(FILES ${tavra_dist}/tavra-client.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${tavra_docs}/tavra-client.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${tavra_docs}/copyright ${tavra_docs}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack -G DEB` in the build directory makes
# tavra-client_<version>-<revision>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavra-client)
set(CPACK_PACKAGE_VENDOR "Tavra project")
set(CPACK_PACKAGE_CONTACT "${TAVRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Tavra online role-playing game")
set(CPACK_PACKAGE_DESCRIPTION "Log in with your Tavra account, pick a character and walk a\n\
tile-based world with other players, chatting as you go. Comes with the demo\n\
sprite bundle.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tavra)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A player's package carries no debugging information.
set(CPACK_STRIP_FILES ON)
# Moves the program to /usr/games and adds the lintian override.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/TavraDebianLayout.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVRA_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tavra.example)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries the binary links (dpkg-shlibdeps, from dpkg-dev) ...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ... and what it loads at run time that no linker sees: the QML modules the
# pages import with those they pull in (QtQuick.Controls brings its Basic
# style, Templates and impl parts; QtQuick brings QtQml, Models and
# WorkerScript), and the windowing platform plugins.
set(tavra_runtime_packages
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-layouts
    qml6-module-qtquick-templates
    qt6-qpa-plugins)
list(JOIN tavra_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# A secret store keeps the remembered password; without one the client
# remembers only the e-mail.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin")

include(CPack)
