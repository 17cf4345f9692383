# Click-to-walk (path finding, walk rules, the walker) and the map's zoom
# and name layout.
tavra_add_test(tst_pathfinder SOURCES tst_pathfinder.cpp LIBS tavra_proto)
tavra_add_test(tst_mapwalker SOURCES tst_mapwalker.cpp LIBS tavra_proto)
tavra_add_test(tst_steppredictor SOURCES tst_steppredictor.cpp)
tavra_add_test(tst_mapzoom SOURCES tst_mapzoom.cpp)
