# Playing a recording back on a clock of the test's own.
tavra_add_test(tst_replayplayer SOURCES tst_replayplayer.cpp support/signalrecorder.h)
