# Playing a recording back on a clock of the test's own.
tavra_add_test(tst_replayplayer SOURCES tst_replayplayer.cpp support/signalrecorder.h)
# Records the replay fixtures under tests/recordings again from scripted
# sessions against the local world (see the README); not a test itself.
if(TARGET tavra-devworld)
    add_executable(tavra-record-fixtures fixtures/recordfixtures.cpp)
    target_link_libraries(tavra-record-fixtures PRIVATE tavra_test_support Qt6::Test)
    add_dependencies(tavra-record-fixtures tavra-devworld)
    if(TARGET tavra_demo_data)
        add_dependencies(tavra-record-fixtures tavra_demo_data)
    endif()
endif()

# The recorded sessions played through the whole window against what the
# live sessions ended with; they need the demo bundle they were recorded on.
if(TARGET tavra_demo_data)
    add_executable(tst_replayfixtures tst_replayfixtures.cpp)
    target_link_libraries(tst_replayfixtures PRIVATE
        tavra_test_support Qt6::Test Qt6::Quick Qt6::QuickControls2)
    target_compile_definitions(tst_replayfixtures PRIVATE
        TAVRA_RECORDINGS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/recordings")
    tavra_add_pages(tst_replayfixtures)
    add_dependencies(tst_replayfixtures tavra_demo_data)
    tavra_register_test(tst_replayfixtures TIMEOUT 300 LABELS quick)
endif()
