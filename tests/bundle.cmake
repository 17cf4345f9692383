# The asset bundle: data directory search, both loaders, the sprite lookups,
# and the demo bundle the build makes.
tavra_add_test(tst_bundleloading SOURCES tst_bundleloading.cpp bundletree.h)
tavra_add_test(tst_spritelookup SOURCES tst_spritelookup.cpp bundletree.h)

# Runs the real tool into temporary directories and reads its output back.
tavra_add_test(tst_demobundle SOURCES tst_demobundle.cpp)
target_compile_definitions(tst_demobundle PRIVATE
    TAVRA_BUNDLE_TOOL="$<TARGET_FILE:tavra-bundle>")
add_dependencies(tst_demobundle tavra-bundle)
