# Quick tests of the character list and game pages, with a real backend and
# loopback peers.
add_executable(tst_quick_game
    quick/tst_quick_game.cpp quick/quickharness.cpp quick/quickharness.h
    quick/quicktestsetup.h)
target_link_libraries(tst_quick_game PRIVATE
    tavra_test_support Qt6::QuickTest Qt6::Quick Qt6::QuickControls2)
target_include_directories(tst_quick_game PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/quick)
target_compile_definitions(tst_quick_game PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/game")
tavra_add_pages(tst_quick_game)
tavra_register_test(tst_quick_game TIMEOUT 300 LABELS quick)

tavra_add_test(tst_minimapstore SOURCES tst_minimapstore.cpp)
tavra_add_test(tst_chatservice SOURCES tst_chatservice.cpp)

# The whole window against a local world, as a player uses it.
if(TARGET tavra-devworld)
    add_executable(tst_quick_endtoend quick/tst_quick_endtoend.cpp quick/quicktestsetup.h)
    target_include_directories(tst_quick_endtoend PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/quick)
    target_link_libraries(tst_quick_endtoend PRIVATE
        tavra_test_support Qt6::QuickTest Qt6::Quick Qt6::QuickControls2)
    target_compile_definitions(tst_quick_endtoend PRIVATE
        QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/endtoend")
    tavra_add_pages(tst_quick_endtoend)
    add_dependencies(tst_quick_endtoend tavra-devworld)
    if(TARGET tavra_demo_data)
        add_dependencies(tst_quick_endtoend tavra_demo_data)
    endif()
    tavra_register_test(tst_quick_endtoend TIMEOUT 300 LABELS integration)
endif()
