# The asset bundle: data directory search, both loaders, the sprite lookups,
# and the demo bundle the build makes.
tavra_add_test(tst_bundleloading SOURCES tst_bundleloading.cpp bundletree.h)
tavra_add_test(tst_spritelookup SOURCES tst_spritelookup.cpp bundletree.h)
