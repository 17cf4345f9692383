# The local development world (tools/devworld) and the real client against it.
# These start tavra-devworld as a process on free loopback ports and serve
# the demo data that the build writes.
tavra_add_test(tst_devworld_web SOURCES tst_devworld_web.cpp LABELS integration TIMEOUT 300)
tavra_add_test(tst_devworld_game SOURCES tst_devworld_game.cpp LIBS tavra_proto
    LABELS integration TIMEOUT 300)
tavra_add_test(tst_endtoend SOURCES tst_endtoend.cpp LABELS integration TIMEOUT 300)
add_dependencies(tst_devworld_web tavra-devworld)
add_dependencies(tst_devworld_game tavra-devworld)
add_dependencies(tst_endtoend tavra-devworld)
if(TARGET tavra_demo_data)
    add_dependencies(tst_devworld_web tavra_demo_data)
    add_dependencies(tst_devworld_game tavra_demo_data)
    add_dependencies(tst_endtoend tavra_demo_data)
endif()

# The world's rules on a map of the test's own, with the clock in its hand.
tavra_add_test(tst_devworld_world SOURCES tst_devworld_world.cpp LIBS tavra_devworld_lib)
