# The local world's game session: arbitrary client streams, with and without a
# valid login, cut into reads at points taken from the input.
tavra_add_fuzzer(fuzz_devworld_session fuzz_devworld_session.cpp)
target_link_libraries(fuzz_devworld_session PRIVATE tavra_devworld_lib)
target_compile_options(tavra_devworld_lib PRIVATE -fsanitize=fuzzer-no-link)
