# The installed client: `cmake --install` of this very build into a temporary
# prefix, the tree it lays out, and the installed binary finding its data.
tavra_add_test(tst_install SOURCES tst_install.cpp LABELS integration TIMEOUT 300)
target_compile_definitions(tst_install PRIVATE
    TAVRA_CMAKE_COMMAND="${CMAKE_COMMAND}"
    TAVRA_BUILD_DIR="${PROJECT_BINARY_DIR}"
    TAVRA_DEMO_DATA_DIR="${PROJECT_BINARY_DIR}/data"
    TAVRA_PACKAGE_VERSION="${tavra_package_version}"
    TAVRA_PACKAGE_MAINTAINER="${TAVRA_PACKAGE_MAINTAINER}")
# Everything the install rules copy out of the build.
add_dependencies(tst_install tavra-client tavra_demo_data tavra_app_icon tavra_package_docs)
