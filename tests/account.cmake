# Start-up, backend configuration, account login and the login page.

tavra_add_test(tst_wiremessages SOURCES tst_wiremessages.cpp)
