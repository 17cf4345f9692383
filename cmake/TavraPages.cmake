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
    game/GameToolBar.qml
    game/HelpOverlay.qml
    game/LinkBanner.qml
    game/LinkStatus.qml
    game/MapView.qml
    game/MoveKeys.qml
    game/NameLabel.qml
    game/SidePanel.qml
    game/SpriteImage.qml
    game/StatsPanel.qml)

# tavra_add_pages(<target> [OVERRIDE <page> <file>]...)
# OVERRIDE compiles <file> in place of one page of the list (named as in
# TAVRA_QML_FILES), under the page's own resource path, so everything else
# finds it where it always is; the benchmarks build an older design that way.
function(tavra_add_pages target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OVERRIDE")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "tavra_add_pages: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    list(LENGTH arg_OVERRIDE override_length)
    math(EXPR odd "${override_length} % 2")
    if(odd)
        message(FATAL_ERROR "tavra_add_pages: OVERRIDE takes pairs of <page> <file>")
    endif()
    set(replacements)
    while(arg_OVERRIDE)
        list(POP_FRONT arg_OVERRIDE page file)
        if(NOT page IN_LIST TAVRA_QML_FILES)
            message(FATAL_ERROR "tavra_add_pages: ${page} is not one of the pages")
        endif()
        get_filename_component(file ${file} ABSOLUTE)
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "tavra_add_pages: ${file} does not exist")
        endif()
        set(replacement_${page} ${file})
        list(APPEND replacements ${page})
    endwhile()

    set(files)
    foreach(file ${TAVRA_QML_FILES})
        set(path ${TAVRA_QML_DIR}/${file})
        if(file IN_LIST replacements)
            set(path ${replacement_${file}})
        endif()
        set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS ${file})
        list(APPEND files ${path})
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
