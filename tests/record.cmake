# Session recordings: the format, its writer and its reader.
tavra_add_test(tst_recording SOURCES tst_recording.cpp)
# The client recording its game sessions against a loopback game server.
tavra_add_test(tst_sessionrecording SOURCES tst_sessionrecording.cpp LIBS tavra_proto)
