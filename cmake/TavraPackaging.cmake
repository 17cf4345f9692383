# The desktop entry of the installed client. The
# executable, the client bundle and the icon are installed where they are
# built (src/app, tools/bundle); `cmake --install` lays out:
#   bin/tavra-client
#   share/tavra/{client-bundle.pb,client-bundle.json,assets/}
#   share/applications/tavra-client.desktop
#   share/icons/hicolor/<size>x<size>/apps/tavra-client.png
install(FILES ${PROJECT_SOURCE_DIR}/dist/tavra-client.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
