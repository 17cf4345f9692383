# Start-up, backend configuration, account login and the login page.

tavra_add_test(tst_wiremessages SOURCES tst_wiremessages.cpp)

# The remembered password lives in the real secret store; scripts/test.sh
# runs the suite inside a D-Bus session with an unlocked keyring.
tavra_add_test(tst_backendconfig
    SOURCES tst_backendconfig.cpp support/signalrecorder.h)
target_compile_definitions(tst_backendconfig PRIVATE
    TAVRA_PRODUCTION_BACKEND_URL="${TAVRA_PRODUCTION_BACKEND_URL}"
    TAVRA_PRODUCTION_GAME_HOST="${TAVRA_PRODUCTION_GAME_HOST}")
# Where no secret store answers: its own process, with D-Bus pointed nowhere.
tavra_add_test(tst_nosecretstore SOURCES tst_nosecretstore.cpp)

tavra_add_test(tst_login SOURCES tst_login.cpp support/signalrecorder.h)

# Runs copies of the real executable, so it is an integration test.
tavra_add_test(tst_startup SOURCES tst_startup.cpp LABELS integration TIMEOUT 300)
target_compile_definitions(tst_startup PRIVATE
    TAVRA_CLIENT_EXECUTABLE="$<TARGET_FILE:tavra-client>"
    TAVRA_PRODUCTION_BACKEND_URL="${TAVRA_PRODUCTION_BACKEND_URL}"
    TAVRA_PRODUCTION_GAME_HOST="${TAVRA_PRODUCTION_GAME_HOST}")
add_dependencies(tst_startup tavra-client)

# The login page with Qt Quick Test, loaded from the resources as the
# executable has it.
tavra_add_test(tst_qml_login SOURCES tst_qml_login.cpp
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 LABELS quick)
target_compile_definitions(tst_qml_login PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/tst_LoginPage.qml")
tavra_add_pages(tst_qml_login)

# Redirects, endless bodies and silence from the web backend.
tavra_add_test(tst_hostileweb SOURCES tst_hostileweb.cpp)
