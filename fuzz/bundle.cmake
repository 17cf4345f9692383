# The two asset bundle parsers: arbitrary bytes as client-bundle.pb and as
# client-bundle.json.
tavra_add_fuzzer(fuzz_bundle_pb fuzz_bundle_pb.cpp)
tavra_add_fuzzer(fuzz_bundle_json fuzz_bundle_json.cpp)
