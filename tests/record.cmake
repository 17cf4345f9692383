# Session recordings: the format, its writer and its reader.
tavra_add_test(tst_recording SOURCES tst_recording.cpp)
