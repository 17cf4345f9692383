# The desktop entry and the Debian package of the installed client. The
# executable, the client bundle and the icon are installed where they are
# built (src/app, tools/bundle); `cmake --install` lays out:
#   bin/tavra-client
#   share/tavra/{client-bundle.pb,client-bundle.json,assets/}
#   share/applications/tavra-client.desktop
#   share/icons/hicolor/<size>x<size>/apps/tavra-client.png
install(FILES ${PROJECT_SOURCE_DIR}/dist/tavra-client.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# `cpack -G DEB` in the build directory makes tavra-client_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavra-client)
set(CPACK_PACKAGE_VENDOR "Tavra project")
set(CPACK_PACKAGE_CONTACT "Tavra developers <dev@tavra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Tavra online role-playing game")
set(CPACK_PACKAGE_DESCRIPTION "Log in with your Tavra account, pick a character and walk a\n\
tile-based world with other players, chatting as you go. Comes with the demo\n\
sprite bundle.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tavra)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A player's package carries no debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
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
