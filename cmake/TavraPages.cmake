# The pages: every QML file of the client, listed once. Each executable that
# shows them (the client and the page tests) compiles them into itself under
# qrc:/qml/, where start-up and the pages look for them, and links the C++
# module Tavra.Client they import.
set(TAVRA_QML_DIR ${PROJECT_SOURCE_DIR}/qml)
set(TAVRA_QML_FILES
    main.qml
    LoginPage.qml
    CharacterListPage.qml
    ConnectedPage.qml
    components/BusyMark.qml
    components/FormField.qml
    game/ChatPanel.qml
    game/DragHandle.qml
    game/Figure.qml
    game/LinkBanner.qml
    game/LinkStatus.qml
    game/HelpOverlay.qml
    game/MapView.qml
    game/NameLabel.qml
    game/SidePanel.qml
    game/SpriteImage.qml
    game/StatsPanel.qml)

function(tavra_add_pages target)
    set(files)
    foreach(file ${TAVRA_QML_FILES})
        set_source_files_properties(${TAVRA_QML_DIR}/${file} PROPERTIES QT_RESOURCE_ALIAS ${file})
        list(APPEND files ${TAVRA_QML_DIR}/${file})
    endforeach()
    # Qt 6.4 keeps resource paths free of the module URI only for executables.
    qt_add_qml_module(${target}
        URI TavraPages
        VERSION 1.0
        RESOURCE_PREFIX /qml
        NO_RESOURCE_TARGET_PATH
        OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}_pages
        IMPORT_PATH ${PROJECT_BINARY_DIR}/qml_modules
        IMPORTS Tavra.Client
        QML_FILES ${files})
    target_link_libraries(${target} PRIVATE tavra_client_libplugin)
endfunction()
