# The receive path of the game link: arbitrary server bytes, cut into reads
# at points taken from the input.
tavra_add_fuzzer(fuzz_receive fuzz_receive.cpp)

# Coverage feedback has to reach the code under test, not just the harness.
target_compile_options(tavra_client_lib PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(tavra_proto PRIVATE -fsanitize=fuzzer-no-link)
