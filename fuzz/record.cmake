# The session recording reader: arbitrary bytes as a recording file. It needs
# only the recording library, not the whole client.
add_executable(fuzz_recording fuzz_recording.cpp)
target_compile_options(fuzz_recording PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_recording PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_recording PRIVATE tavra_record)
target_compile_options(tavra_record PRIVATE -fsanitize=fuzzer-no-link)
