# The local development world (tools/devworld) and the real client against it.
# These start tavra-devworld as a process on free loopback ports.
tavra_add_test(tst_devworld_web SOURCES tst_devworld_web.cpp LABELS integration TIMEOUT 300)
tavra_add_test(tst_devworld_game SOURCES tst_devworld_game.cpp LIBS tavra_proto
    LABELS integration TIMEOUT 300)
