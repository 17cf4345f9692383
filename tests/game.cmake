# The game link, the game session and the presentation models.
tavra_add_test(tst_models SOURCES tst_models.cpp)
tavra_add_test(tst_gameconnection SOURCES tst_gameconnection.cpp LIBS tavra_proto)
tavra_add_test(tst_gamesession SOURCES tst_gamesession.cpp LIBS tavra_proto)
tavra_add_test(tst_gamelink SOURCES tst_gamelink.cpp LIBS tavra_proto)
tavra_add_test(tst_steppacer SOURCES tst_steppacer.cpp)
tavra_add_test(tst_figuremotion SOURCES tst_figuremotion.cpp)
# A game server sending what no view can take.
tavra_add_test(tst_hostilegame SOURCES tst_hostilegame.cpp LIBS tavra_proto)
